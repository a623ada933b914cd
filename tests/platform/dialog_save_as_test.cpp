// The real save-as dialog and questions of the Qt prompts, driven the way a
// user does: the name typed into the dialog's field, Return pressed. The
// typed name comes back literally, the dialog never asks about replacing
// on its own, it reopens where the last save went, and the program's
// question carries the caption of the window that asks.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/qt/QtAccess.h"
#include "platform/qt/QtPrompts.h"
#include <sys/inotify.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::qt::QtPrompts;

// What a user did and saw while a prompt was up.
struct Session {
    std::vector<std::string> folders;    // the folder each save dialog opened in
    std::vector<std::string> questions;  // message boxes that appeared, by text
    std::vector<std::string> captions;
};

// Runs `ask` while a timer plays the user: a save dialog gets `typed` and
// Return (or Escape when typed is empty); a message box is answered Yes.
// `look` runs on the dialog first.
template <typename Ask>
auto Drive(Session& session, const std::string& typed, Ask ask,
           const std::function<void(QFileDialog&)>& look = {}) {
    QTimer user;
    user.setInterval(5);
    QObject::connect(&user, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible()) continue;
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                session.questions.push_back(box->text().toStdString());
                session.captions.push_back(box->windowTitle().toStdString());
                if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                    yes->click();
                else
                    box->accept();
                return;
            }
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog || !dialog->isVisible() || dialog->property("answered").toBool()) continue;
            dialog->setProperty("answered", true);
            if (look) look(*dialog);
            session.folders.push_back(dialog->directory().absolutePath().toStdString());
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (typed.empty() || !edit) {
                dialog->reject();
                return;
            }
            // Set rather than typed key by key: the field's completer would
            // take the Return of a path typed into it.
            edit->setFocus();
            edit->setText(QString::fromStdString(typed));
            QTest::keyClick(edit, Qt::Key_Return);
        }
    });
    // A dialog that would not close fails the test instead of hanging it.
    // Generous, for a loaded machine, and ended with this prompt, so it
    // cannot close the next one.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
    });
    watchdog.start(60000);
    user.start();
    auto result = ask();
    user.stop();
    return result;
}

platform::SaveAsRequest BmpRequest() {
    platform::SaveAsRequest request;
    request.filter = "BMP files (*.bmp)|*.bmp||";
    return request;
}

class SaveDialog : public testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("quorbin-save-dialog-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "first");
        fs::create_directories(root / "second");
        heldCwd = fs::current_path();
        fs::current_path(root);
    }
    void TearDown() override {
        fs::current_path(heldCwd);
        fs::remove_all(root);
    }
    std::string Path(const std::string& relative) const { return (root / relative).string(); }

    fs::path root;
    fs::path heldCwd;
};

struct TypedName {
    const char* name;
    const char* typed;     // into the dialog, relative to the folder it opens in
    const char* expected;  // the path SaveAs returns, relative to that folder
};

class TypedNames : public SaveDialog, public testing::WithParamInterface<TypedName> {};

TEST_P(TypedNames, AreTakenLiterallyAndNeverQuestionedByTheDialog) {
    // A file with the typed name exists: the dialog must not ask about it,
    // since the name written gets ".bmp" added and the save sequence asks.
    std::ofstream(Path("first/koch1.bmp")) << "old";
    fs::current_path(root / "first");
    QtPrompts prompts;
    Session session;
    const auto chosen =
        Drive(session, GetParam().typed, [&] { return prompts.SaveAs(BmpRequest()); });
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, Path(std::string("first/") + GetParam().expected));
    EXPECT_TRUE(session.questions.empty()) << session.questions.front();
    std::ifstream kept(Path("first/koch1.bmp"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old");
}

INSTANTIATE_TEST_SUITE_P(Names, TypedNames,
                         testing::Values(TypedName{"Plain", "pic", "pic"},
                                         TypedName{"ExistingFile", "koch1.bmp", "koch1.bmp"},
                                         TypedName{"QuoteInside", "my\"name", "my\"name"},
                                         TypedName{"QuotedMiddle", "a\"b\"c", "a\"b\"c"},
                                         TypedName{"QuotedWhole", "\"pic\"", "\"pic\""},
                                         TypedName{"Blanks", "two words", "two words"}),
                         [](const testing::TestParamInfo<TypedName>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SaveDialog, ReopensInTheFolderLastSavedToForTheRestOfTheRun) {
    QtPrompts prompts;
    Session session;
    // saved: whether the save sequence then wrote the picture.
    auto save = [&](const std::string& typed, bool saved) {
        auto chosen = Drive(session, typed, [&] { return prompts.SaveAs(BmpRequest()); });
        if (chosen && saved) prompts.Saved(*chosen + ".bmp");
        return chosen;
    };
    EXPECT_EQ(save(Path("second/one"), true), Path("second/one"));
    EXPECT_FALSE(save("", true).has_value());  // cancelled: the folder stays
    EXPECT_EQ(save(Path("first/failed"), false), Path("first/failed"));  // tried, not saved
    EXPECT_EQ(save("two", true), Path("second/two"));
    EXPECT_EQ(save(Path("first/three"), true), Path("first/three"));
    EXPECT_EQ(save("four", true), Path("first/four"));

    const std::vector<std::string> expected = {root.string(), Path("second"), Path("second"),
                                               Path("second"), Path("second"), Path("first")};
    EXPECT_EQ(session.folders, expected);

    // The next run starts where it is started, not where this one ended.
    QtPrompts nextRun;
    Session next;
    Drive(next, "", [&] { return nextRun.SaveAs(BmpRequest()); });
    EXPECT_EQ(next.folders, std::vector<std::string>{root.string()});
}

// Folders of the system's are no place to open in: listing /proc is
// harmless, but a dialog there has the user one click from its files.
TEST_F(SaveDialog, NeverOpensInAFolderOfTheSystems) {
    const char* heldHome = std::getenv("HOME");
    const std::string home = heldHome ? heldHome : "";
    fs::create_directories(root / "home");
    ::setenv("HOME", Path("home").c_str(), 1);
    struct Case {
        const char* what;
        std::string startedIn;  // the program's current folder
        std::string savedTo;    // a picture saved there before; empty: none
        std::string opensIn;
    };
    const Case cases[] = {
        {"started in /proc", "/proc", "", Path("home")},
        {"started in /sys/kernel", "/sys/kernel", "", Path("home")},
        {"started in /dev", "/dev", "", Path("home")},
        {"saved to /dev/null", Path("first"), "/dev/null", Path("first")},
        {"saved to a folder since removed", Path("first"), Path("gone/pic.bmp"), Path("first")},
        {"saved to a folder of its own", "/proc", Path("second/pic.bmp"), Path("second")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!fs::is_directory(c.startedIn)) continue;
        fs::current_path(c.startedIn);
        QtPrompts prompts;
        if (!c.savedTo.empty()) prompts.Saved(c.savedTo);
        EXPECT_EQ(prompts.StartFolder(), c.opensIn);
        Session session;
        Drive(session, "", [&] { return prompts.SaveAs(BmpRequest()); });
        EXPECT_EQ(session.folders, std::vector<std::string>{c.opensIn});
    }
    fs::current_path(root);
    if (heldHome) ::setenv("HOME", home.c_str(), 1);
}

// Folder names are bytes, and the toolkit shows the ones that are not
// UTF-8 with replacement characters (and cannot list them): the chosen
// path names the folders the user saw, never look-alikes made from what
// was shown.
TEST_F(SaveDialog, FoldersWhoseNamesAreNotUtf8AreTheOnesChosen) {
    const std::string latin1 = "caf\xE9";  // "café" in ISO 8859-1
    fs::create_directories(root / latin1 / "sub");
    fs::create_directories(root / "x\xE9");
    fs::create_directories(root / "x\xE8");
    const std::string shown = "caf\xEF\xBF\xBD";  // U+FFFD, as the dialog shows it
    struct Case {
        const char* what;
        std::string startedIn;
        std::string typed;
        std::string opensIn;
        std::optional<std::string> chosen;
    };
    const Case cases[] = {
        {"started in it: shown from above", latin1 + "/sub", "pic", root.string(), Path("pic")},
        {"typed into it and below", "", shown + "/sub/pic", root.string(),
         Path(latin1 + "/sub/pic")},
        {"by its full path", "", Path(shown + "/pic"), root.string(), Path(latin1 + "/pic")},
        {"two look alike", "", "x\xEF\xBF\xBD/pic", root.string(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::current_path(root / c.startedIn);
        QtPrompts prompts;
        Session session;
        const auto chosen = Drive(session, c.typed, [&] { return prompts.SaveAs(BmpRequest()); });
        EXPECT_EQ(session.folders, std::vector<std::string>{c.opensIn});
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_EQ(session.questions, c.chosen
                                         ? std::vector<std::string>{}
                                         : std::vector<std::string>{platform::qt::kLookAlikeNames});
    }
    fs::current_path(root);
}

// The dialog lists a folder's files without opening any: reading one can
// block for ever (/proc/kmsg) or change a device. Watched with inotify,
// which sees every open of a file in the folder.
TEST_F(SaveDialog, ListsFilesWithoutOpeningThem) {
    for (const char* name : {"kmsg", "notes", "pic.bmp", "data.bin"})
        std::ofstream(Path(std::string("first/") + name)) << "contents";
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, Path("first").c_str(), IN_OPEN | IN_ACCESS), 0);
    fs::current_path(root / "first");
    QtPrompts prompts;
    Session session;
    // The user looks at the list (the one picture the filter shows): every
    // row drawn, with its icon and type, once the folder is read.
    Drive(
        session, "", [&] { return prompts.SaveAs(BmpRequest()); },
        [](QFileDialog& dialog) {
            auto* model = dialog.findChild<QFileSystemModel*>();
            ASSERT_NE(model, nullptr);
            const QModelIndex folder = model->index(dialog.directory().absolutePath());
            ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(folder) == 1; }, 60000));
            for (int row = 0; row < model->rowCount(folder); ++row)
                for (int column = 0; column < model->columnCount(folder); ++column) {
                    const QModelIndex item = model->index(row, column, folder);
                    model->data(item, Qt::DisplayRole);
                    model->data(item, Qt::DecorationRole);
                }
            QTest::qWait(50);  // what the toolkit reads, it reads on its own thread too
        });
    std::vector<std::string> opened;
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = ::read(watch, buffer, sizeof buffer)) > 0)
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if (event->len > 0 && !(event->mask & IN_ISDIR)) opened.emplace_back(event->name);
            at += sizeof(inotify_event) + event->len;
        }
    ::close(watch);
    EXPECT_EQ(opened, std::vector<std::string>{});
    fs::current_path(root);
}

TEST_F(SaveDialog, TheProgramsQuestionCarriesTheCaptionOfTheWindowAsking) {
    platform::DialogTemplate t;
    t.caption = "Mandelbrot";
    t.cx = 100;
    t.cy = 40;
    platform::Dialog window(t);
    window.Open();
    QWidget* w = platform::qt::WindowOf(window);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w, 60000));  // 5 s is short under load

    QtPrompts prompts;
    Session session;
    EXPECT_TRUE(Drive(session, "", [&] { return prompts.AskYesNo("pic.bmp already exists."); }));
    // Failure messages keep the platform's default caption.
    Drive(session, "", [&] {
        prompts.Message("Bitmap info error.");
        return 0;
    });
    const std::vector<std::string> captions = {"Mandelbrot", platform::qt::kDefaultCaption};
    EXPECT_EQ(session.captions, captions);
    window.Close();
}

}  // namespace
