// The real dialogs behind the person-facing seam.
#pragma once

#include <string>

#include "platform/prompts.h"

namespace platform::qt {

class QtPrompts final : public Prompts {
public:
    QtPrompts();
    void Message(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    // The chosen path as the bytes of the folders it names: the toolkit
    // holds names as text, which cannot carry every name the system has.
    std::optional<std::string> SaveAs(const SaveAsRequest& request) override;

    // The folder the next save-as dialog opens in: the one last saved to
    // in this run, else the one the program was started in, else the home
    // folder - never a folder of the system's (/proc, /sys, /dev), and for
    // one whose path is not UTF-8, the nearest folder above it that is.
    std::string StartFolder() const;
};

// When a chosen folder cannot be told from another whose name, not being
// UTF-8, is shown the same.
inline constexpr const char* kLookAlikeNames =
    "Two folders here have names that look the same; rename one to save in it.";

// The caption the platform gives a message box when the program passes none.
inline constexpr const char* kDefaultCaption = "Error";

}  // namespace platform::qt
