// The native Windows backend under the real system (Wine in CI): what the
// system made of our templates, and that keys, the close box, the mouse,
// repaints and modality reach the windows as the layer promises.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialog.h"
#include "platform/win32/Win32Access.h"
#include "resources/Templates.h"
#include "tests/support/ScriptedPrompts.h"

using namespace platform;
namespace w32 = platform::win32;

namespace {

// Rectangles are compared as text, so a failing check prints all four edges of both: RECT{12, 12,
// 373, 361} reads "(12, 12, 373, 361)".
std::string Show(const RECT& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

// Position and size are in the template's own units, not pixels; ControlRectPx turns them into
// pixels. Fields not named here keep ControlTemplate's defaults.
ControlTemplate Control(int id, ControlKind kind, int x, int y, int cx, int cy, unsigned styles = 0,
                        const char* text = "") {
    ControlTemplate c;
    c.id = id;
    c.kind = kind;
    c.text = text;
    c.x = x;
    c.y = y;
    c.cx = cx;
    c.cy = cy;
    c.styles = styles;
    return c;
}

// --- Geometry: every control where our own conversion puts it -------------

struct TemplateCase {
    const char* name;
    // A function rather than a template, so the resource is fetched when a row runs, not when the
    // rows are registered.
    const DialogTemplate& (*tmpl)();
};

class TemplateGeometry : public testing::TestWithParam<TemplateCase> {};

TEST_P(TemplateGeometry, ControlsSitAtOurPixelRectsWhateverFontTheSystemHas) {
    const DialogTemplate& t = GetParam().tmpl();
    Dialog dlg(t);
    dlg.Open();
    // Everything below asks the system about a live window, so the test stops here if there is
    // none.
    ASSERT_TRUE(dlg.IsOpen());
    const POINT size = w32::ClientSize(dlg);
    const POINT expected = DialogClientSizePx(t);
    EXPECT_EQ(size.x, expected.x);
    EXPECT_EQ(size.y, expected.y);
    for (const ControlTemplate& c : t.controls) {
        // Labels share this id, so a lookup by id could not tell which one was meant.
        if (c.id == IDC_STATIC) continue;
        EXPECT_EQ(Show(w32::ControlRect(dlg, c.id)), Show(ControlRectPx(c))) << "control " << c.id;
        if (c.styles & style::kDrawingArea) {
            // The drawn-on store is exactly the area inside the border.
            const RECT inside = ControlClientRectPx(c);
            EXPECT_EQ(Show(w32::ControlClientRect(dlg, c.id)), Show(inside)) << "area " << c.id;
            DC* dc = dlg.GetAreaDC(c.id);
            ASSERT_NE(dc, nullptr);
            // Right and bottom lie one past the last pixel, so the plain difference is the size. A
            // store of another size would clip the picture or leave a strip of the area uncovered.
            EXPECT_EQ(dc->bitmap()->width(), inside.right - inside.left);
            EXPECT_EQ(dc->bitmap()->height(), inside.bottom - inside.top);
        }
        // Checked both ways: a control must be disabled when its template says so and enabled when
        // it does not.
        EXPECT_EQ(w32::ControlEnabled(dlg, c.id), !(c.styles & style::kDisabled)) << "control " << c.id;
    }
    dlg.Close();
}

INSTANTIATE_TEST_SUITE_P(Templates, TemplateGeometry,
                         testing::Values(TemplateCase{"main", resources::MainTemplate},
                                         TemplateCase{"koch", resources::KochTemplate},
                                         TemplateCase{"escape", resources::EscapeTemplate}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TemplateGeometry, EscapePictureStartsAtClient12x12With361x349Pixels) {
    Dialog dlg(resources::EscapeTemplate());
    dlg.Open();
    // The two 361s are different things: the right edge is 12 + 361 = 373 and the bottom edge is
    // 12 + 349 = 361.
    EXPECT_EQ(Show(w32::ControlClientRect(dlg, resources::ids::kEscapeArea)), Show(RECT{12, 12, 373, 361}));
    dlg.Close();
}

// --- Commands: what the system makes of keys and the close box -------------

DialogTemplate KeysTemplate() {
    DialogTemplate t;
    t.caption = "Keys";
    t.cx = 200;
    t.cy = 100;
    // The tests use these ids directly: 10 is the edit, 1 is Exit and 5 is Draw. Both buttons
    // carry the default style, yet Enter in the edit is expected to give 1, while Enter on a
    // focused Draw gives 5.
    t.controls = {
        Control(10, ControlKind::Edit, 10, 10, 60, 14, style::kBorder | style::kAutoHScroll),
        Control(1, ControlKind::PushButton, 100, 10, 50, 14, style::kDefaultButton, "&Exit"),
        Control(5, ControlKind::PushButton, 100, 30, 50, 14, style::kDefaultButton, "&Draw"),
    };
    return t;
}

// OnCommand keeps every id to itself and never reaches the base class, so not even Exit or Escape
// closes this window; a test using it has to call Close.
class RecordingDialog final : public Dialog {
public:
    RecordingDialog() : Dialog(KeysTemplate()) {}
    std::vector<int> commands;

protected:
    bool OnCommand(int id) override {
        commands.push_back(id);
        return true;  // nothing closes: only the id matters here
    }
};

struct KeyCase {
    const char* name;
    int focus;     // control with the focus, 0 for none
    unsigned key;  // 0: the close box instead of a key
    int command;
};

class Keys : public testing::TestWithParam<KeyCase> {};

TEST_P(Keys, BecomeTheCommandTheDialogManagerMakesOfThem) {
    const KeyCase& k = GetParam();
    RecordingDialog dlg;
    dlg.Open();
    if (k.key == 0)
        w32::CloseBox(dlg);
    else
        w32::PressKey(dlg, k.focus, k.key);
    // The whole list is compared, so a key that produces its command twice, or a second command
    // beside it, fails as well as one that produces none.
    EXPECT_EQ(dlg.commands, std::vector<int>{k.command});
    dlg.Close();
}

INSTANTIATE_TEST_SUITE_P(
    Win32, Keys,
    testing::Values(KeyCase{"EnterInAnEditIsTheDefaultId1", 10, w32::kKeyReturn, 1},
                    KeyCase{"EnterOnAFocusedButtonPressesIt", 5, w32::kKeyReturn, 5},
                    KeyCase{"EscapeIs2", 10, w32::kKeyEscape, 2},
                    KeyCase{"CloseBoxIs2", 0, 0, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// OnCommand is left alone here, so Enter runs the base class's own accept step, which reads edit
// 10 through DoDataExchange.
class FieldDialog final : public Dialog {
public:
    FieldDialog() : Dialog(KeysTemplate()) {}
    // Starts at a number neither row types, so a refused entry shows as an untouched 7.
    std::int32_t value = 7;

protected:
    void DoDataExchange(DataExchange& dx) override { dx.Int(10, value); }
};

struct AcceptCase {
    const char* name;
    const char* typed;
    bool closes;
    std::int32_t value;
};

class DefaultAccept : public testing::TestWithParam<AcceptCase> {};

TEST_P(DefaultAccept, EnterClosesOnlyWhenTheFieldsParse) {
    const AcceptCase& c = GetParam();
    // Declared before the dialog so that it outlives it: it takes over the prompts when built and
    // hands them back when destroyed. The refusal is recorded instead of waiting for someone to
    // dismiss it.
    testing_support::ScriptedPrompts prompts;
    FieldDialog dlg;
    dlg.Open();
    w32::TypeText(dlg, 10, c.typed);
    w32::PressKey(dlg, 10, w32::kKeyReturn);
    // " -12" closes the window with IDOK, stores -12 and shows no message; the leading space is
    // accepted. "12a" leaves it open with result 0, value 7 and exactly one message.
    EXPECT_EQ(dlg.IsOpen(), !c.closes);
    EXPECT_EQ(dlg.result(), c.closes ? IDOK : 0);
    EXPECT_EQ(dlg.value, c.value);
    EXPECT_EQ(prompts.messages,
              c.closes ? std::vector<std::string>{} : std::vector<std::string>{kEnterInteger});
    // In the Number row the dialog has already closed itself, so Close is also called on a closed
    // window here.
    dlg.Close();
}

INSTANTIATE_TEST_SUITE_P(Win32, DefaultAccept,
                         testing::Values(AcceptCase{"Number", " -12", true, -12},
                                         AcceptCase{"NotANumber", "12a", false, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Mouse: the system decides who gets it -----------------------------------

DialogTemplate AreaTemplate(bool disabled) {
    DialogTemplate t;
    t.caption = disabled ? "Disabled area" : "Enabled area";
    t.cx = 200;
    t.cy = 120;
    // Id 20 is the drawing area and 7 the Draw button. Apart from the caption, the flag changes
    // nothing but the area's disabled style, so a difference between the two mouse rows comes from
    // that style.
    t.controls = {
        Control(20, ControlKind::Edit, 7, 7, 100, 60,
                style::kDrawingArea | style::kReadOnly | style::kBorder | (disabled ? style::kDisabled : 0)),
        Control(1, ControlKind::PushButton, 140, 7, 50, 14, style::kDefaultButton, "&Exit"),
        Control(7, ControlKind::PushButton, 140, 27, 50, 14, 0, "&Draw"),
    };
    return t;
}

// Draws in two ways that the paint test tells apart: command 7 sets a red pixel once, while
// OnPaint sets paintDot again at every repaint.
class AreaDialog final : public Dialog {
public:
    explicit AreaDialog(bool disabled) : Dialog(AreaTemplate(disabled)) {}
    std::vector<POINT> moves;
    int paints = 0;
    // In the area's own coordinates, not the window's.
    std::optional<POINT> paintDot;  // drawn by OnPaint when set

protected:
    void OnMouseMove(unsigned, POINT client) override { moves.push_back(client); }
    bool OnCommand(int id) override {
        if (id != 7) return false;
        GetAreaDC(20)->SetPixel(3, 4, RGB(255, 0, 0));
        return true;
    }
    void OnPaint() override {
        ++paints;
        if (paintDot) GetAreaDC(20)->SetPixel(paintDot->x, paintDot->y, RGB(0, 0, 255));
    }
};

struct MouseCase {
    const char* name;
    bool disabled;
    bool windowGetsIt;
};

class MouseOverArea : public testing::TestWithParam<MouseCase> {};

TEST_P(MouseOverArea, ReachesTheWindowOnlyThroughADisabledArea) {
    const MouseCase& m = GetParam();
    AreaDialog dlg(m.disabled);
    dlg.Open();
    // Outside the area first, then over it, so both moves are real moves.
    w32::MouseAt(dlg, w32::Mouse::Move, {180, 150});
    // The move outside the area may be recorded in either row; left in the list, it would fail the
    // Enabled row's check for no moves.
    dlg.moves.clear();
    w32::MouseAt(dlg, w32::Mouse::Move, {40, 30});
    w32::MouseAt(dlg, w32::Mouse::Move, {41, 33});
    if (m.windowGetsIt) {
        // Guards the back() calls below, which are undefined on an empty list.
        ASSERT_FALSE(dlg.moves.empty());
        // Only the last position is checked, since the move to (40, 30) may be in the list too. It
        // is the window's client position, not one counted from the area's corner.
        EXPECT_EQ(dlg.moves.back().x, 41);
        EXPECT_EQ(dlg.moves.back().y, 33);
    } else {
        EXPECT_TRUE(dlg.moves.empty());
    }
    dlg.Close();
}

INSTANTIATE_TEST_SUITE_P(Win32, MouseOverArea,
                         testing::Values(MouseCase{"Disabled", true, true},
                                         MouseCase{"Enabled", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Paint: the screen shows the store; a repaint restores the background --

TEST(AreaPaint, CommandDrawingShowsAndASystemRepaintKeepsOnlyWhatOnPaintDraws) {
    AreaDialog dlg(true);
    dlg.Open();
    const RECT area = w32::ControlClientRect(dlg, 20);
    // Shifts a point of the area to the window's client coordinates, so the same (3, 4) serves for
    // drawing in the store and for reading the screen.
    auto screen = [&](int x, int y) { return w32::ScreenPixel(dlg, {area.left + x, area.top + y}); };
    EXPECT_GE(dlg.paints, 1);  // shown: painted once at least
    EXPECT_EQ(screen(3, 4), Dialog::kAreaBackground);

    w32::ClickButton(dlg, 7);
    // paintDot is still empty, so OnPaint draws nothing and the red can come only from the
    // command.
    EXPECT_EQ(screen(3, 4), RGB(255, 0, 0));

    // Set after the click, so a blue pixel proves that OnPaint ran again.
    dlg.paintDot = POINT{10, 11};
    const int before = dlg.paints;
    w32::RepaintBySystem(dlg);
    // The system may paint more than once for one request, so the count only has to grow.
    EXPECT_GT(dlg.paints, before);
    EXPECT_EQ(screen(3, 4), Dialog::kAreaBackground);  // not drawn by OnPaint: gone
    EXPECT_EQ(screen(10, 11), RGB(0, 0, 255));
    dlg.Close();
}

// --- Modality ----------------------------------------------------------------

class InnerDialog final : public Dialog {
public:
    explicit InnerDialog(const Dialog& outer) : Dialog(KeysTemplate()), outer_(outer) {}
    // Stays empty if command 42 never ran, which the test tells apart from an answer of false.
    std::optional<bool> outerEnabledWhileOpen;

protected:
    bool OnInitDialog() override {
        w32::PostCommand(*this, 42);  // runs inside the modal loop
        return true;
    }
    bool OnCommand(int id) override {
        // No control in KeysTemplate has id 42, so this command can come only from the post in
        // OnInitDialog.
        if (id != 42) return false;
        outerEnabledWhileOpen = w32::WindowEnabled(outer_);
        EndDialog(9);
        return true;
    }

private:
    const Dialog& outer_;
};

TEST(Modality, AModalWindowDisablesTheOpenOneUntilItEnds) {
    Dialog outer(KeysTemplate());
    outer.Open();
    InnerDialog inner(outer);
    // DoModal returns what EndDialog was given. Nothing else in this test ends the inner window,
    // so without the posted command the call would not come back.
    EXPECT_EQ(inner.DoModal(), 9);
    ASSERT_TRUE(inner.outerEnabledWhileOpen.has_value());
    EXPECT_FALSE(*inner.outerEnabledWhileOpen);
    // Checked after DoModal has returned: the outer window must be usable again, not merely have
    // been disabled.
    EXPECT_TRUE(w32::WindowEnabled(outer));
    EXPECT_FALSE(inner.IsOpen());
    outer.Close();
}

// --- Long work: the window stays alive and takes only a stop ------------------

class WorkingDialog final : public Dialog {
public:
    explicit WorkingDialog(bool byCloseBox) : Dialog(KeysTemplate()), byCloseBox_(byCloseBox) {}
    std::vector<int> commands;
    std::optional<WorkEnd> end;

protected:
    bool OnCommand(int id) override {
        // Recorded before the id is looked at, so an Exit click that slipped through during the
        // work would show up as a 1.
        commands.push_back(id);
        if (id != 5) return true;
        // Queued now, taken by the window while the work runs: a click on
        // Exit and a letter typed go nowhere; the stop ends the work.
        w32::PostCommand(*this, 1);
        w32::PostKey(*this, 'X');
        if (byCloseBox_) {
            w32::PostCloseBox(*this);
        } else {
            w32::PostKey(*this, w32::kKeyEscape);
        }
        // The work has no end of its own: it spins until a stop is requested, so a stop that never
        // arrived would hang the test rather than fail it.
        end = RunStoppable(-1, [](StopToken& t) {
            while (!t.StopRequested()) std::this_thread::yield();
        });
        return true;
    }

private:
    bool byCloseBox_;
};

TEST(LongWork, EscapeOrTheCloseBoxStopsItAndOtherInputIsDropped) {
    for (bool byCloseBox : {false, true}) {
        SCOPED_TRACE(byCloseBox ? "close box" : "Escape");
        WorkingDialog dlg(byCloseBox);
        dlg.Open();
        w32::ClickButton(dlg, 5);
        // Handles whatever is still queued, so input that was merely delayed past the work, not
        // dropped, would be recorded before the checks.
        w32::ProcessPending();
        ASSERT_TRUE(dlg.end.has_value());
        EXPECT_EQ(*dlg.end, WorkEnd::Stopped);
        // Only the click that started the work may appear. Escape and the close box normally
        // become command 2, as the Keys rows show; during the work they must be used up as the
        // stop.
        EXPECT_EQ(dlg.commands, std::vector<int>{5}) << "input during the work reached the window";
        // The stop ends the work, not the window.
        EXPECT_TRUE(dlg.IsOpen());
        dlg.Close();
    }
}

// --- Text and controls through the system's own controls ---------------------

TEST(Controls, TextIsUtf8BothWaysAndTrackbarsKeepToTheirRange) {
    DialogTemplate t = KeysTemplate();
    t.controls.push_back(Control(30, ControlKind::Trackbar, 10, 50, 80, 12, style::kNoTicks));
    Dialog dlg(t);
    dlg.Open();
    // Characters outside ASCII take several bytes in UTF-8, so a conversion through a narrower
    // code page would not give the same string back.
    const std::string text = "\u00A9 2026 \u00FCber";
    dlg.SetDlgItemText(10, text);
    EXPECT_EQ(dlg.GetDlgItemText(10), text);
    dlg.SetWindowText("Mandelbrot \u00E9");
    EXPECT_EQ(dlg.GetWindowText(), "Mandelbrot \u00E9");

    dlg.SetTrackRange(30, 0, 100, true);
    // Pairs of position set and position read back: 30 lies in the range and stays, 150 is held at
    // 100 and -5 at 0.
    for (const auto& [set, got] : std::vector<std::pair<int, int>>{{30, 30}, {150, 100}, {-5, 0}}) {
        dlg.SetTrackPos(30, set);
        EXPECT_EQ(dlg.GetTrackPos(30), got) << "set " << set;
    }
    dlg.Close();
}

}  // namespace
