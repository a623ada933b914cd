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
#include <QWindow>

#include <vector>

namespace platform::qt {

namespace {

bool isPrompt(const QWidget* w) {
    return qobject_cast<const QMessageBox*>(w) != nullptr || qobject_cast<const QFileDialog*>(w) != nullptr;
}

// The program's windows are dialogs of their own; prompts, and the
// completion pop-ups inside the save dialog, are not.
bool isProgramWindow(const QWidget* w) {
    return w && qobject_cast<const QDialog*>(w) && !isPrompt(w) && w->windowType() != Qt::Popup;
}

QWidget* widgetOf(const QWindow* window) {
    if (!window) return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == window) return w;
    return nullptr;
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
    SaveDialog() : QFileDialog(nullptr) {}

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

QtPrompts::QtPrompts() : focusWatch_(std::make_unique<QObject>()) {
    // The window a prompt comes from is the last program window that had
    // the focus: a question right after the save dialog closes comes before
    // the toolkit has given the focus back.
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, focusWatch_.get(), [this](QWindow* window) {
        QWidget* w = widgetOf(window);
        if (isProgramWindow(w)) lastFocused_ = w;
    });

    // The program keeps no settings, but the toolkit's file dialog writes
    // its history into the user's settings whenever it closes (and reads
    // other programs' history when it opens). User-scope settings point
    // where no file can be made, so nothing is read or written.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
}

// The fractal windows run modally: the modal one asks; else the program
// window that had the focus last.
QWidget* QtPrompts::askingWindow() const {
    QWidget* modal = QApplication::activeModalWidget();
    if (isProgramWindow(modal)) return modal;
    if (lastFocused_ && lastFocused_->isVisible()) return lastFocused_;
    return QApplication::activeWindow();
}

void QtPrompts::message(const std::string& text) {
    NormalCursorWhileAsking normal;
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kDefaultCaption),
                    QString::fromStdString(text), QMessageBox::Ok);
    box.exec();
}

bool QtPrompts::askYesNo(const std::string& text) {
    NormalCursorWhileAsking normal;
    // The program's own question carries the caption of the window asking.
    const QWidget* asking = askingWindow();
    const QString caption = asking && !asking->windowTitle().isEmpty()
                                ? asking->windowTitle()
                                : QGuiApplication::applicationDisplayName();
    QMessageBox box(QMessageBox::Question, caption, QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

std::optional<std::string> QtPrompts::saveAs(const SaveAsRequest& request) {
    NormalCursorWhileAsking normal;
    SaveDialog dialog;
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
