// Commands sent to a window that is not open (never opened, or opened and
// closed again) are ignored: its drawing area does not exist then, and a
// handler that ran would draw on nothing.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "escape/Quorbin2Dlg.h"
#include "koch/Koch.h"
#include "platform/dialog.h"
#include "resources/Templates.h"
#include "tests/support/ScriptedPrompts.h"

namespace {

namespace ids = resources::ids;
using platform::Dialog;

// The drawn check holds a plain pointer into the object that dialog owns, so it may be called only
// while that dialog is alive. Moving a Window is fine: the heap object keeps its address.
struct Window {
    std::unique_ptr<Dialog> dialog;
    std::function<bool()> drawn;  // what the window's Draw leaves behind
};

// The KochDlg pointer is taken before the move, because drawn is read through the concrete type
// and the Window keeps only a Dialog pointer.
Window Koch() {
    auto d = std::make_unique<KochDlg>();
    KochDlg* k = d.get();
    return {std::move(d), [k] { return k->drawn; }};
}

Window Escape(int mode) {
    auto d = std::make_unique<Quorbin2Dlg>();
    // Set before the window is first opened; the cases below use 0 for Julius and 1 for
    // Mandelbrot.
    d->mode = mode;
    Quorbin2Dlg* q = d.get();
    return {std::move(d), [q] { return q->drawn == 1; }};
}

struct Case {
    const char* name;
    // A factory rather than a window, so building the static case table creates no dialogs; each
    // test makes its own.
    std::function<Window()> make;
    int command;
    int draw;          // the window's Draw command, to show it still works once open
    bool openedBefore; // opened and closed again, or never opened
};

class ClosedWindow : public ::testing::TestWithParam<Case> {
protected:
    testing_support::ScriptedPrompts prompts;
};

TEST_P(ClosedWindow, IgnoresCommandsAndStillOpensAndDraws) {
    const Case& c = GetParam();
    Window w = c.make();
    if (c.openedBefore) {
        w.dialog->Open();
        ASSERT_TRUE(w.dialog->IsOpen());
        w.dialog->Close();
    }
    ASSERT_FALSE(w.dialog->IsOpen());
    // An answer is ready for a save handler that wrongly runs; the saveRequests check below then
    // shows that it asked.
    prompts.AnswerSaveAs(::testing::TempDir() + "/closed_window_never_written");

    w.dialog->SendCommand(c.command);
    // A repaint request must be as harmless as the command while the window is closed.
    w.dialog->Invalidate();

    EXPECT_FALSE(w.dialog->IsOpen());
    EXPECT_EQ(prompts.messages, std::vector<std::string>{});
    EXPECT_TRUE(prompts.saveRequests.empty()) << "no save dialog for a closed window";
    // Holds for the reopened cases too, since their first opening sent no Draw.
    EXPECT_FALSE(w.drawn());

    w.dialog->Open();
    ASSERT_TRUE(w.dialog->IsOpen());
    // Sends c.draw, not c.command: the command under test may be Save, Erase or Exit, which would
    // not show that drawing works.
    w.dialog->SendCommand(c.draw);
    EXPECT_TRUE(w.drawn());
    w.dialog->Close();
}

const Case kCases[] = {
    {"Koch_draw_never_opened", Koch, ids::kKochDraw, ids::kKochDraw, false},
    {"Koch_erase_never_opened", Koch, ids::kKochErase, ids::kKochDraw, false},
    {"Koch_save_never_opened", Koch, ids::kKochSave, ids::kKochDraw, false},
    {"Koch_exit_never_opened", Koch, ids::kKochExit, ids::kKochDraw, false},
    {"Koch_draw_closed", Koch, ids::kKochDraw, ids::kKochDraw, true},
    {"Koch_erase_closed", Koch, ids::kKochErase, ids::kKochDraw, true},
    {"Koch_save_closed", Koch, ids::kKochSave, ids::kKochDraw, true},
    {"Julius_draw_never_opened", [] { return Escape(0); }, ids::kEscapeDraw, ids::kEscapeDraw, false},
    {"Julius_zoom_out_never_opened", [] { return Escape(0); }, ids::kEscapeZoomOut, ids::kEscapeDraw, false},
    {"Julius_save_never_opened", [] { return Escape(0); }, ids::kEscapeSave, ids::kEscapeDraw, false},
    {"Julius_exit_never_opened", [] { return Escape(0); }, ids::kEscapeExit, ids::kEscapeDraw, false},
    {"Mandelbrot_draw_closed", [] { return Escape(1); }, ids::kEscapeDraw, ids::kEscapeDraw, true},
    {"Mandelbrot_zoom_out_closed", [] { return Escape(1); }, ids::kEscapeZoomOut, ids::kEscapeDraw, true},
    {"Mandelbrot_save_closed", [] { return Escape(1); }, ids::kEscapeSave, ids::kEscapeDraw, true},
};

// The case names become test name suffixes, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Commands, ClosedWindow, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
