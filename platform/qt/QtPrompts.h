// The real dialogs behind the person-facing seam.
#pragma once

#include <QString>

#include "platform/prompts.h"

namespace platform::qt {

class QtPrompts final : public Prompts {
public:
    QtPrompts();
    void message(const std::string& text) override;
    bool askYesNo(const std::string& text) override;
    std::optional<std::string> saveAs(const SaveAsRequest& request) override;

private:
    QString lastFolder_;  // where the last save went; kept for this run only
};

// The caption the platform gives a message box when the program passes none.
inline constexpr const char* kDefaultCaption = "Error";

}  // namespace platform::qt
