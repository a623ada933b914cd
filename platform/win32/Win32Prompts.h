// The system's own dialogs behind the person-facing seam.
#pragma once

#include "platform/prompts.h"

namespace platform::win32 {

class Win32Prompts final : public Prompts {
public:
    void message(const std::string& text) override;
    bool askYesNo(const std::string& text) override;
    std::optional<std::string> saveAs(const SaveAsRequest& request) override;
};

}  // namespace platform::win32
