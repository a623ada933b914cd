#include "platform/qt/QtPrompts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include "platform/qt/QtAccess.h"

namespace platform::qt {

namespace {

// A prompt is modal to the window that opened it (and so to that window's
// owners); with no window open it blocks the whole program.
void makeModalToOwner(QDialog& prompt) {
    prompt.setWindowModality(prompt.parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
}

}  // namespace

void QtPrompts::message(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kDefaultCaption),
                    QString::fromStdString(text), QMessageBox::Ok, promptOwner());
    makeModalToOwner(box);
    box.exec();
}

bool QtPrompts::askYesNo(const std::string& text) {
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(kDefaultCaption),
                    QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No,
                    promptOwner());
    makeModalToOwner(box);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::optional<std::string> QtPrompts::saveAs(const SaveAsRequest& request) {
    QFileDialog dialog(promptOwner());
    makeModalToOwner(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt's own dialog behaves the same on every desktop, so what the user
    // sees and what tests drive is one thing.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    QStringList filters;
    for (const FilterEntry& entry : ParseFilter(request.filter)) {
        const QString description = QString::fromStdString(entry.description);
        const QString pattern = QString::fromStdString(entry.pattern);
        // Qt takes the patterns from the parentheses of a filter entry.
        filters << (description.contains(pattern) ? description
                                                  : description + " (" + pattern + ")");
    }
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!request.defaultExtension.empty())
        dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
    if (!request.initialName.empty()) dialog.selectFile(QString::fromStdString(request.initialName));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) return std::nullopt;
    return chosen.first().toStdString();
}

}  // namespace platform::qt
