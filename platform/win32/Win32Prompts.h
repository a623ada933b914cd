// The system's own dialogs behind the person-facing seam.
#pragma once

#include <string>

#include "platform/prompts.h"

namespace platform::win32 {

class Win32Prompts final : public Prompts {
public:
    void Message(const std::string& text) override;
    // Captioned with the title of the window that asks.
    bool AskYesNo(const std::string& text) override;
    std::optional<std::string> SaveAs(const SaveAsRequest& request) override;

    // The folder the next save-as dialog opens in: the one last saved to
    // in this run, else the one the program was started in.
    std::wstring StartFolder() const;
};

// When the save-as dialog itself gives up on a name.
inline constexpr const char* kNameTooLong = "The name is too long for a file.";
inline constexpr const char* kNameNotValid = "This file name is not valid.";
inline constexpr const char* kDialogFailed = "The save dialog could not be shown.";

}  // namespace platform::win32
