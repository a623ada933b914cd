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
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/qt/QtAccess.h"
#include "platform/qt/QtPrompts.h"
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
template <typename Ask>
auto Drive(Session& session, const std::string& typed, Ask ask) {
    QTimer user;
    user.setInterval(5);
    QObject::connect(&user, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible()) continue;
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                session.questions.push_back(box->text().toStdString());
                session.captions.push_back(box->windowTitle().toStdString());
                if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();
                else box->accept();
                return;
            }
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (!dialog || !dialog->isVisible() || dialog->property("answered").toBool()) continue;
            dialog->setProperty("answered", true);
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
        root_ = fs::temp_directory_path() / ("quorbin-save-dialog-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "first");
        fs::create_directories(root_ / "second");
        heldCwd_ = fs::current_path();
        fs::current_path(root_);
    }
    void TearDown() override {
        fs::current_path(heldCwd_);
        fs::remove_all(root_);
    }
    std::string Path(const std::string& relative) const { return (root_ / relative).string(); }

    fs::path root_;
    fs::path heldCwd_;
};

struct TypedName {
    const char* name;
    const char* typed;     // into the dialog, relative to the folder it opens in
    const char* expected;  // the path saveAs returns, relative to that folder
};

class TypedNames : public SaveDialog, public testing::WithParamInterface<TypedName> {};

TEST_P(TypedNames, AreTakenLiterallyAndNeverQuestionedByTheDialog) {
    // A file with the typed name exists: the dialog must not ask about it,
    // since the name written gets ".bmp" added and the save sequence asks.
    std::ofstream(Path("first/koch1.bmp")) << "old";
    fs::current_path(root_ / "first");
    QtPrompts prompts;
    Session session;
    const auto chosen = Drive(session, GetParam().typed, [&] { return prompts.saveAs(BmpRequest()); });
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, Path(std::string("first/") + GetParam().expected));
    EXPECT_TRUE(session.questions.empty()) << session.questions.front();
    std::ifstream kept(Path("first/koch1.bmp"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old");
}

INSTANTIATE_TEST_SUITE_P(
    Names, TypedNames,
    testing::Values(TypedName{"Plain", "pic", "pic"},
                    TypedName{"ExistingFile", "koch1.bmp", "koch1.bmp"},
                    TypedName{"QuoteInside", "my\"name", "my\"name"},
                    TypedName{"QuotedMiddle", "a\"b\"c", "a\"b\"c"},
                    TypedName{"QuotedWhole", "\"pic\"", "\"pic\""},
                    TypedName{"Blanks", "two words", "two words"}),
    [](const testing::TestParamInfo<TypedName>& info) { return std::string(info.param.name); });

TEST_F(SaveDialog, ReopensInTheFolderLastSavedToForTheRestOfTheRun) {
    QtPrompts prompts;
    Session session;
    auto save = [&](const std::string& typed) {
        return Drive(session, typed, [&] { return prompts.saveAs(BmpRequest()); });
    };
    EXPECT_EQ(save(Path("second/one")), Path("second/one"));
    EXPECT_FALSE(save("").has_value());  // cancelled: the folder stays
    EXPECT_EQ(save("two"), Path("second/two"));
    EXPECT_EQ(save(Path("first/three")), Path("first/three"));
    EXPECT_EQ(save("four"), Path("first/four"));

    const std::vector<std::string> expected = {root_.string(), Path("second"), Path("second"),
                                               Path("second"), Path("first")};
    EXPECT_EQ(session.folders, expected);

    // The next run starts where it is started, not where this one ended.
    QtPrompts nextRun;
    Session next;
    Drive(next, "", [&] { return nextRun.saveAs(BmpRequest()); });
    EXPECT_EQ(next.folders, std::vector<std::string>{root_.string()});
}

TEST_F(SaveDialog, TheProgramsQuestionCarriesTheCaptionOfTheWindowAsking) {
    platform::DialogTemplate t;
    t.caption = "Mandelbrot";
    t.cx = 100;
    t.cy = 40;
    platform::Dialog window(t);
    window.Open();
    QWidget* w = platform::qt::windowOf(window);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w, 60000));  // 5 s is short under load

    QtPrompts prompts;
    Session session;
    EXPECT_TRUE(Drive(session, "", [&] { return prompts.askYesNo("pic.bmp already exists."); }));
    // Failure messages keep the platform's default caption.
    Drive(session, "", [&] {
        prompts.message("Bitmap info error.");
        return 0;
    });
    const std::vector<std::string> captions = {"Mandelbrot", platform::qt::kDefaultCaption};
    EXPECT_EQ(session.captions, captions);
    window.Close();
}

}  // namespace
