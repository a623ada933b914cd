#include "platform/qt/QtPrompts.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/files.h"
#include "platform/qt/QtAccess.h"

namespace platform::qt {

namespace {

// A prompt is modal to the window that opened it (and so to that window's
// owners); with no window open it blocks the whole program.
void MakeModalToOwner(QDialog& prompt) {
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
        for (auto it = held_.rbegin(); it != held_.rend(); ++it)
            QApplication::setOverrideCursor(*it);
    }
    NormalCursorWhileAsking(const NormalCursorWhileAsking&) = delete;
    NormalCursorWhileAsking& operator=(const NormalCursorWhileAsking&) = delete;

private:
    std::vector<QCursor> held_;
};

// The toolkit's own save dialog, with the typed name taken literally: the
// toolkit reads double quotes as a list of names ("a" "b"), so my"name
// would become name; a file name is one name, quotes and all. And the name
// is joined to the folder shown as text, which the save sequence turns
// back into the folder's bytes: the toolkit itself cannot list a folder
// whose name is not UTF-8, and joins a name to something else then.
class SaveDialog final : public QFileDialog {
public:
    explicit SaveDialog(QWidget* parent) : QFileDialog(parent) {}

    // The path typed, when that is what was chosen.
    QString literalChoice;

protected:
    void accept() override {
        auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString typed = edit ? edit->text() : QString();
        // Patterns filter the list and ~ is the home folder, as the toolkit
        // has them; a list item chosen without typing is the toolkit's too.
        static const QRegularExpression kToolkits(QStringLiteral("^~|[*?\\[]"));
        if (typed.isEmpty() || typed.contains(kToolkits)) {
            QFileDialog::accept();
            return;
        }
        const QString path = QDir::cleanPath(directory().absoluteFilePath(typed));
        if (QFileInfo(path).isDir()) {  // as the toolkit does with a folder's name
            setDirectory(path);
            edit->clear();
            return;
        }
        literalChoice = path;
        QDialog::accept();
    }
};

// Icons and type names from a file's name alone. The toolkit's own
// provider reads a file's first bytes to guess its type, and reading a
// file the dialog merely lists can block for ever (/proc/kmsg, a FIFO)
// or change a device's state.
class NameOnlyIconProvider final : public QFileIconProvider {
public:
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
    QIcon icon(const QFileInfo& info) const override {
        if (info.isDir()) return QFileIconProvider::icon(Folder);
        const QMimeType mime =
            QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
        return QIcon::fromTheme(mime.iconName(), QFileIconProvider::icon(File));
    }
    QString type(const QFileInfo& info) const override {
        if (!info.isFile()) return QFileIconProvider::type(info);  // folders: by kind only
        return QMimeDatabase()
            .mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension)
            .comment();
    }
};

std::string Bytes(const QString& name) { return QFile::encodeName(name).toStdString(); }
QString Text(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.empty() ? "/" : path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string CurrentFolder() {
    std::string folder(4096, '\0');
    while (::getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno != ERANGE) return {};
        folder.resize(folder.size() * 2);
    }
    folder.resize(std::char_traits<char>::length(folder.c_str()));
    return folder;
}

// The name in folder that the toolkit shows as shown. A name that is UTF-8
// is its own text; one that is not is shown with replacement characters
// and found again among the folder's entries. Empty when two entries look
// alike; a name not there yet (the file to be saved) is taken as typed.
std::string EntryShownAs(const std::string& folder, const QString& shown) {
    const std::string typed = Bytes(shown);
    struct stat info {};
    if (::lstat((folder + "/" + typed).c_str(), &info) == 0) return typed;
    std::vector<std::string> matches;
    if (DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (Text(entry->d_name) == shown) matches.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    if (matches.size() > 1) return {};
    return matches.empty() ? typed : matches.front();
}

// The bytes of a chosen path the toolkit holds as text. The folder the
// dialog opened in is known as bytes; the rest is found name by name.
// Nothing when a name cannot be told from another that looks the same.
std::optional<std::string> PathBytes(const QString& chosen, const std::string& openedIn) {
    const QString openedText = Text(openedIn);
    std::string path;
    QString rest = chosen;
    if (!openedIn.empty() && chosen.startsWith(openedText) &&
        (chosen.size() == openedText.size() || chosen.at(openedText.size()) == QLatin1Char('/') ||
         openedText.endsWith(QLatin1Char('/')))) {
        path = openedIn;
        if (path.size() > 1 && path.back() == '/') path.pop_back();
        rest = chosen.mid(openedText.size());
    }
    if (path == "/") path.clear();
    for (const QString& name : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const std::string entry = EntryShownAs(path, name);
        if (entry.empty()) return std::nullopt;
        path += "/" + entry;
    }
    return path.empty() ? std::string("/") : path;
}

// A folder the dialog may open in: there, and not the system's.
bool FitToOpen(const std::string& folder) {
    return !folder.empty() && IsFolder(folder) && !IsSystemFolder(folder.c_str());
}

// The toolkit lists a folder only by its name as text, so the dialog
// shows a folder whose path is not UTF-8 from the nearest one above it
// that is, where it is an entry among the others: what is typed then
// goes where the dialog shows, never into a look-alike.
std::string ShowableFolder(std::string folder) {
    while (folder.size() > 1 && Bytes(Text(folder)) != folder) {
        const auto slash = folder.rfind('/');
        folder = slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
    }
    return folder;
}

}  // namespace

QtPrompts::QtPrompts() {
    // The program keeps no settings, but the toolkit's file dialog writes
    // its history into the user's settings whenever it closes (and reads
    // other programs' history when it opens). User-scope settings point
    // where no file can be made, so nothing is read or written.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
}

void QtPrompts::Message(const std::string& text) {
    NormalCursorWhileAsking normal;
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(kDefaultCaption),
                    QString::fromStdString(text), QMessageBox::Ok, PromptOwner());
    MakeModalToOwner(box);
    box.exec();
}

bool QtPrompts::AskYesNo(const std::string& text) {
    NormalCursorWhileAsking normal;
    // The program's own question carries the caption of the window asking.
    QWidget* owner = PromptOwner();
    const QWidget* asking = owner ? owner : QApplication::activeWindow();
    const QString caption = asking && !asking->windowTitle().isEmpty()
                                ? asking->windowTitle()
                                : QGuiApplication::applicationDisplayName();
    QMessageBox box(QMessageBox::Question, caption, QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, owner);
    MakeModalToOwner(box);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

namespace {

// The folder of a path saved under, made absolute.
std::string FolderOfSaved(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return CurrentFolder();
    std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    if (folder[0] != '/') folder = CurrentFolder() + "/" + folder;
    return folder;
}

}  // namespace

std::string QtPrompts::StartFolder() const {
    const std::string last = LastSaved().empty() ? std::string() : FolderOfSaved(LastSaved());
    if (FitToOpen(last)) return ShowableFolder(last);
    const std::string current = CurrentFolder();
    if (FitToOpen(current)) return ShowableFolder(current);
    const char* home = std::getenv("HOME");
    if (home && FitToOpen(home)) return ShowableFolder(home);
    return "/";
}

std::optional<std::string> QtPrompts::SaveAs(const SaveAsRequest& request) {
    NormalCursorWhileAsking normal;
    NameOnlyIconProvider icons;  // outlives the dialog, which uses it to the end
    SaveDialog dialog(PromptOwner());
    MakeModalToOwner(dialog);
    dialog.setIconProvider(&icons);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt's own dialog behaves the same on every desktop, so what the user
    // sees and what tests drive is one thing.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::DontUseCustomDirectoryIcons, true);
    // The save sequence confirms the name it writes, which has ".bmp"
    // added; the dialog asking about the typed name would ask about a file
    // that is never written. So request.confirmOverwrite is met there.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    const std::string openedIn = StartFolder();
    dialog.setDirectory(Text(openedIn));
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
    if (!request.initialName.empty())
        dialog.selectFile(QString::fromStdString(request.initialName));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    QString chosen = dialog.literalChoice;
    if (chosen.isEmpty()) {
        const QStringList selected = dialog.selectedFiles();
        if (selected.isEmpty() || selected.first().isEmpty()) return std::nullopt;
        chosen = selected.first();
    }
    const std::optional<std::string> path = PathBytes(chosen, openedIn);
    if (!path) Message(kLookAlikeNames);
    return path;
}

}  // namespace platform::qt
