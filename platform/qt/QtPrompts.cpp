#include "platform/qt/QtPrompts.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QStringList>

#include <vector>

#include "platform/qt/QtAccess.h"

namespace platform::qt {

namespace {

// A prompt is modal to the window that opened it (and so to that window's
// owners); with no window open it blocks the whole program.
void makeModalToOwner(QDialog& prompt) {
    prompt.setWindowModality(prompt.parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
}

// A prompt in the middle of a draw waits for the user: the busy cursor
// gives way to the normal one while it is up.
class NormalCursorWhileAsking {
public:
    NormalCursorWhileAsking() {
        while (const QCursor* c = QApplication::overrideCursor()) {
            held_.push_back(*c);
            QApplication::restoreOverrideCursor();
        }
    }
    ~NormalCursorWhileAsking() {
        for (auto it = held_.rbegin(); it != held_.rend(); ++it) QApplication::setOverrideCursor(*it);
    }
    NormalCursorWhileAsking(const NormalCursorWhileAsking&) = delete;
    NormalCursorWhileAsking& operator=(const NormalCursorWhileAsking&) = delete;

private:
    std::vector<QCursor> held_;
};

// The toolkit's own save dialog, with the typed name taken literally: the
// toolkit reads double quotes as a list of names ("a" "b"), so my"name
// would become name. A file name is one name, quotes and all.
class SaveDialog final : public QFileDialog {
public:
    explicit SaveDialog(QWidget* parent) : QFileDialog(parent) {}

    // The path typed with quotes in it, when that is what was chosen.
    QString literalChoice;

protected:
    void accept() override {
        auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString typed = edit ? edit->text() : QString();
        if (!typed.contains(QLatin1Char('"'))) {
            QFileDialog::accept();
            return;
        }
        const QString path = directory().absoluteFilePath(typed);
        if (QFileInfo(path).isDir()) {  // as the toolkit does with a folder's name
            setDirectory(path);
            edit->clear();
            return;
        }
        literalChoice = path;
        QDialog::accept();
    }
};

}  // namespace

QtPrompts::QtPrompts() {
    // The program keeps no settings, but the toolkit's file dialog writes
    // its history into the user's settings whenever it closes (and reads
    // other programs' history when it opens). User-scope settings point
    // where no file can be made, so nothing is read or written.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
}

void QtPrompts::message(const std::string& text) {
    NormalCursorWhileAsking normal;
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kDefaultCaption),
                    QString::fromStdString(text), QMessageBox::Ok, promptOwner());
    makeModalToOwner(box);
    box.exec();
}

bool QtPrompts::askYesNo(const std::string& text) {
    NormalCursorWhileAsking normal;
    // The program's own question carries the caption of the window asking.
    QWidget* owner = promptOwner();
    const QWidget* asking = owner ? owner : QApplication::activeWindow();
    const QString caption = asking && !asking->windowTitle().isEmpty()
                                ? asking->windowTitle()
                                : QGuiApplication::applicationDisplayName();
    QMessageBox box(QMessageBox::Question, caption, QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, owner);
    makeModalToOwner(box);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::optional<std::string> QtPrompts::saveAs(const SaveAsRequest& request) {
    NormalCursorWhileAsking normal;
    SaveDialog dialog(promptOwner());
    makeModalToOwner(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt's own dialog behaves the same on every desktop, so what the user
    // sees and what tests drive is one thing.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // The save sequence confirms the name it writes, which has ".bmp"
    // added; the dialog asking about the typed name would ask about a file
    // that is never written. So request.confirmOverwrite is met there.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // Within one run the dialog opens where the last save went.
    dialog.setDirectory(!lastFolder_.isEmpty() && QDir(lastFolder_).exists() ? lastFolder_
                                                                             : QDir::currentPath());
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
    QString chosen = dialog.literalChoice;
    if (chosen.isEmpty()) {
        const QStringList selected = dialog.selectedFiles();
        if (selected.isEmpty() || selected.first().isEmpty()) return std::nullopt;
        chosen = selected.first();
    }
    lastFolder_ = QFileInfo(chosen).absolutePath();
    return chosen.toStdString();
}

}  // namespace platform::qt
