// The real dialogs behind the person-facing seam.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

#include "platform/prompts.h"

namespace platform::qt {

class QtPrompts final : public Prompts {
public:
    QtPrompts();
    void message(const std::string& text) override;
    bool askYesNo(const std::string& text) override;
    std::optional<std::string> saveAs(const SaveAsRequest& request) override;

private:
    QWidget* askingWindow() const;

    QString lastFolder_;  // where the last save went; kept for this run only
    QPointer<QWidget> lastFocused_;
    std::unique_ptr<QObject> focusWatch_;
};

// The caption the platform gives a message box when the program passes none.
inline constexpr const char* kDefaultCaption = "Error";

}  // namespace platform::qt
