// The window templates are the program's layout contract: the fractal code
// relies on the drawing areas' pixel geometry and the windows route commands
// by these ids, so a wrong number here breaks a window silently.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "resources/Images.h"
#include "resources/Templates.h"

namespace {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;
using platform::IDC_STATIC;
namespace style = platform::style;
namespace ids = resources::ids;

// The windows under test. Case tables hold this value, and TemplateOf and NameOf turn it into a
// template or a label.
enum class Window { Main, Koch, Escape };

// The switch has no default, so a compiler can warn when a new window is added without a case. The
// return after it is reached only by a value outside the enum.
const DialogTemplate& TemplateOf(Window w) {
    switch (w) {
        case Window::Main: return resources::MainTemplate();
        case Window::Koch: return resources::KochTemplate();
        case Window::Escape: return resources::EscapeTemplate();
    }
    return resources::MainTemplate();
}

// These labels only go into failure traces; they need not match the captions.
const char* NameOf(Window w) {
    switch (w) {
        case Window::Main: return "main";
        case Window::Koch: return "Koch";
        case Window::Escape: return "Julius/Mandelbrot";
    }
    return "?";
}

// Controls with an id are found by id, static ones by their text.
const ControlTemplate* Find(const DialogTemplate& t, int id, const std::string& text) {
    // The first match wins, and the pointer refers into the template's own list, so it is valid
    // only as long as that list is. No match gives null, which callers must check before use.
    for (const ControlTemplate& c : t.controls) {
        // For a control with an id the text is ignored, so a changed text is still found and then
        // reported by the caller's text check. A static control whose text changed is not found at
        // all.
        if (id != IDC_STATIC ? c.id == id : (c.id == IDC_STATIC && c.text == text)) return &c;
    }
    return nullptr;
}

// The expected header of one window. Its size is in dialog units, not pixels.
struct DialogCase {
    Window window;
    int resourceId;
    const char* caption;
    int cx, cy;
    bool appWindow;
};

// Checks the properties of each window as a whole; its controls are covered by the tests below.
TEST(Templates, DialogHeaders) {
    const DialogCase cases[] = {
        {Window::Main, 102, "Quorbin 3", 287, 172, true},
        {Window::Koch, 129, "Koch", 356, 217, false},
        {Window::Escape, 133, "Julius/Mandelbrot", 324, 292, true},
    };
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(NameOf(c.window));
        const DialogTemplate& t = TemplateOf(c.window);
        EXPECT_EQ(t.resourceId, c.resourceId);
        EXPECT_EQ(t.caption, c.caption);
        EXPECT_EQ(t.cx, c.cx);
        EXPECT_EQ(t.cy, c.cy);
        EXPECT_EQ(t.appWindow, c.appWindow);
        // Dialog units are derived from the font, so another face or size would change the pixel
        // size of every control even with all the coordinates intact.
        EXPECT_EQ(t.fontName, "MS Sans Serif");
        EXPECT_EQ(t.pointSize, 8);
    }
}

// The expected state of one control, with position and size in dialog units. Style bits named in
// neither mask are left unchecked.
struct ControlCase {
    Window window;
    int id;
    ControlKind kind;
    const char* text;
    int x, y, cx, cy;
    unsigned required;   // styles the control must have
    unsigned forbidden;  // styles that would change its behaviour
};

// The controls whose every detail some code path depends on.
TEST(Templates, KeyControls) {
    // Both fractal areas need these three bits but differ on kDisabled: the Koch row forbids it
    // and the Julius/Mandelbrot row requires it.
    constexpr unsigned kArea = style::kDrawingArea | style::kReadOnly | style::kBorder;
    // Fields that the user types into. Their rows also forbid read-only and disabled, either of
    // which would block typing.
    constexpr unsigned kField = style::kBorder | style::kAutoHScroll;
    const ControlCase cases[] = {
        // Main window: Exit and the three fractal buttons, the picture.
        {Window::Main, ids::kMainExit, ControlKind::PushButton, "&Exit", 251, 10, 30, 155,
         style::kDefaultButton, style::kFlat},
        {Window::Main, ids::kKochButton, ControlKind::PushButton, "Koch", 109, 22, 42, 38, style::kFlat,
         style::kDefaultButton},
        {Window::Main, ids::kJuliusButton, ControlKind::PushButton, "Julius", 19, 22, 42, 38, style::kFlat,
         style::kDefaultButton},
        {Window::Main, ids::kMandelbrotButton, ControlKind::PushButton, "Mandelbrot", 63, 22, 44, 38,
         style::kFlat, style::kDefaultButton},
        {Window::Main, ids::kMainPicture, ControlKind::Picture, "", 9, 74, 236, 88,
         style::kCentered | style::kTransparent, style::kBorder},
        // Koch: the enabled drawing area keeps its own mouse events.
        {Window::Koch, ids::kKochArea, ControlKind::Edit, "", 7, 7, 213, 152, kArea, style::kDisabled},
        {Window::Koch, ids::kKochExit, ControlKind::PushButton, "&Exit", 293, 7, 50, 14,
         style::kDefaultButton, 0},
        {Window::Koch, ids::kKochDraw, ControlKind::PushButton, "&Draw", 293, 26, 50, 14,
         style::kDefaultButton, 0},
        {Window::Koch, ids::kKochErase, ControlKind::PushButton, "&Erase", 238, 26, 50, 14,
         style::kDefaultButton, 0},
        {Window::Koch, ids::kKochSave, ControlKind::PushButton, "&Save", 238, 7, 50, 14,
         style::kDefaultButton, 0},
        {Window::Koch, ids::kKochIterations, ControlKind::Edit, "", 259, 58, 63, 13, kField,
         style::kReadOnly | style::kDisabled},
        {Window::Koch, ids::kKochSign, ControlKind::CheckBox, "+/-", 261, 88, 62, 8, 0, 0},
        {Window::Koch, ids::kKochFill, ControlKind::CheckBox, "On/Off", 261, 140, 62, 8, 0, 0},
        {Window::Koch, ids::kKochProgress, ControlKind::ProgressBar, "", 7, 165, 214, 9, style::kBorder, 0},
        {Window::Koch, ids::kKochRed, ControlKind::Trackbar, "", 13, 198, 62, 8, style::kNoTicks, 0},
        {Window::Koch, ids::kKochFactor, ControlKind::Trackbar, "", 227, 198, 62, 8, style::kNoTicks, 0},
        {Window::Koch, ids::kKochMouseY, ControlKind::Edit, "", 312, 196, 37, 9, style::kReadOnly,
         style::kBorder},
        {Window::Koch, IDC_STATIC, ControlKind::GroupBox, "No. of iterations", 254, 46, 75, 27, 0, 0},
        // Julius/Mandelbrot: the disabled area passes the mouse to the window.
        {Window::Escape, ids::kEscapeArea, ControlKind::Edit, "", 7, 7, 242, 216,
         kArea | style::kDisabled, 0},
        {Window::Escape, ids::kEscapeExit, ControlKind::PushButton, "&Exit", 267, 7, 50, 14,
         style::kDefaultButton, 0},
        {Window::Escape, ids::kEscapeZoomOut, ControlKind::PushButton, "&Zoom Out", 267, 35, 50, 14,
         style::kDefaultButton, 0},
        {Window::Escape, ids::kEscapeDraw, ControlKind::PushButton, "&Draw", 267, 21, 50, 14,
         style::kDefaultButton, 0},
        {Window::Escape, ids::kEscapeSave, ControlKind::PushButton, "&Save", 267, 49, 50, 14,
         style::kDefaultButton, 0},
        {Window::Escape, ids::kEscapeMouseX, ControlKind::Edit, "", 258, 194, 57, 12, style::kDisabled,
         style::kBorder},
        {Window::Escape, ids::kEscapeCRe, ControlKind::Edit, "", 267, 87, 50, 15, kField,
         style::kReadOnly | style::kDisabled},
        {Window::Escape, ids::kEscapeIter, ControlKind::Edit, "", 267, 146, 50, 15, kField,
         style::kReadOnly | style::kDisabled},
        {Window::Escape, ids::kEscapeProgress, ControlKind::ProgressBar, "", 7, 232, 310, 13,
         style::kBorder, 0},
        {Window::Escape, ids::kEscapeBlue, ControlKind::Trackbar, "", 211, 274, 95, 8, style::kNoTicks, 0},
        {Window::Escape, IDC_STATIC, ControlKind::Label, "Off. REAL", 267, 75, 50, 10, 0, 0},
    };
    // Failures in the expectations below let the loop go on, so one run reports every wrong detail
    // of the controls it reaches.
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(std::string(NameOf(c.window)) + " control " + std::to_string(c.id) + " " + c.text);
        // The text is needed only for IDC_STATIC rows, such as the "Off. REAL" label; the other
        // rows are found by id.
        const ControlTemplate* control = Find(TemplateOf(c.window), c.id, c.text);
        // Fatal, since the lines below dereference the pointer; a missing control ends the test at
        // that row.
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->kind, c.kind);
        EXPECT_EQ(control->text, c.text);
        EXPECT_EQ(control->x, c.x);
        EXPECT_EQ(control->y, c.y);
        EXPECT_EQ(control->cx, c.cx);
        EXPECT_EQ(control->cy, c.cy);
        // Comparing with the whole mask demands every required bit, where a plain non-zero test
        // would pass with just one of them. A mask of 0 passes for any control.
        EXPECT_EQ(control->styles & c.required, c.required);
        // A single forbidden bit makes this non-zero and fails the row.
        EXPECT_EQ(control->styles & c.forbidden, 0u);
    }
}

TEST(Templates, IdsAreUniqueWithinEachWindow) {
    for (Window w : {Window::Main, Window::Koch, Window::Escape}) {
        SCOPED_TRACE(NameOf(w));
        // A fresh set for each window, because ids have to be unique only within one window.
        std::set<int> seen;
        for (const ControlTemplate& c : TemplateOf(w).controls) {
            // Static controls share this one id, so they would show up as false duplicates.
            if (c.id == IDC_STATIC) continue;
            // insert reports false in second when the id was already in the set.
            EXPECT_TRUE(seen.insert(c.id).second) << "duplicate id " << c.id;
        }
    }
}

// Exactly one control per fractal window is drawn on, and it is the one the
// window code asks for; the main window draws on none.
TEST(Templates, DrawingAreas) {
    // Here 0 stands for a window that must have no drawing area.
    const std::pair<Window, int> cases[] = {
        {Window::Main, 0},
        {Window::Koch, ids::kKochArea},
        {Window::Escape, ids::kEscapeArea},
    };
    for (const auto& [window, areaId] : cases) {
        SCOPED_TRACE(NameOf(window));
        // Collecting every marked control, rather than stopping at the first, lets the comparison
        // below catch a second area as well as a wrong one.
        std::vector<int> areas;
        for (const ControlTemplate& c : TemplateOf(window).controls) {
            if (c.styles & style::kDrawingArea) areas.push_back(c.id);
        }
        if (areaId == 0) {
            EXPECT_TRUE(areas.empty());
        } else {
            EXPECT_EQ(areas, std::vector<int>{areaId});
        }
    }
}

// Every control fits inside its window.
TEST(Templates, ControlsLieInsideTheirWindow) {
    // Works in dialog units throughout, controls and window alike, so no conversion to pixels is
    // involved.
    for (Window w : {Window::Main, Window::Koch, Window::Escape}) {
        const DialogTemplate& t = TemplateOf(w);
        for (const ControlTemplate& c : t.controls) {
            SCOPED_TRACE(std::string(NameOf(w)) + " control " + std::to_string(c.id) + " " + c.text);
            // A control of zero size would pass the edge checks below and yet be invisible.
            EXPECT_GT(c.cx, 0);
            EXPECT_GT(c.cy, 0);
            EXPECT_GE(c.x, 0);
            EXPECT_GE(c.y, 0);
            // The far edge may touch the window's edge but not cross it. The main window's Exit
            // button, for example, ends at 251 + 30 = 281 of 287 across and 10 + 155 = 165 of 172
            // down.
            EXPECT_LE(c.x + c.cx, t.cx);
            EXPECT_LE(c.y + c.cy, t.cy);
        }
    }
}

// The escape-time code puts the picture's origin 12 pixels into the window
// and fills 361 x 349; the Koch code draws and copies 316 x 245.
TEST(Templates, DrawingAreaClientPixels) {
    const ControlTemplate* escape = Find(resources::EscapeTemplate(), ids::kEscapeArea, "");
    ASSERT_NE(escape, nullptr);
    const platform::RECT escapeClient = platform::ControlClientRectPx(*escape);
    // The match must be exact. At 6/4 pixels per unit across and 13/8 down, 242 x 216 units are
    // 363 x 351 pixels, and a one-pixel border on each side leaves 361 x 349.
    EXPECT_EQ(escapeClient, (platform::RECT{12, 12, 12 + 361, 12 + 349}));

    const ControlTemplate* koch = Find(resources::KochTemplate(), ids::kKochArea, "");
    ASSERT_NE(koch, nullptr);
    const platform::RECT kochClient = platform::ControlClientRectPx(*koch);
    // A minimum is enough here, as the area may be larger than the picture. There is little to
    // spare: 152 units are 247 pixels high, and 245 remain inside the border.
    EXPECT_GE(kochClient.right - kochClient.left, 316);
    EXPECT_GE(kochClient.bottom - kochClient.top, 245);
}

TEST(Templates, MainPictureAndCredits) {
    const DialogTemplate& t = resources::MainTemplate();
    const ControlTemplate* picture = Find(t, ids::kMainPicture, "");
    ASSERT_NE(picture, nullptr);
    // Compares the picture handle and not its pixels, which works because DecorativePicture gives
    // the same object on each call.
    EXPECT_EQ(picture->image, resources::DecorativePicture());

    // The loop keeps the last label it meets, so the credits have to stay the last label in the
    // main template's order.
    const ControlTemplate* credits = nullptr;
    for (const ControlTemplate& c : t.controls) {
        if (c.kind == ControlKind::Label) credits = &c;
    }
    ASSERT_NE(credits, nullptr);
    // Starting at 165 keeps the credits clear of the Koch button, which ends at 109 + 42 = 151.
    EXPECT_EQ(credits->x, 165);
    EXPECT_EQ(credits->y, 16);
    EXPECT_EQ(credits->cx, 78);
    EXPECT_EQ(credits->cy, 55);
    EXPECT_TRUE(credits->styles & style::kCentered);
    // Searching for parts of the text leaves the rest of the wording free to change.
    EXPECT_NE(credits->text.find("Quorbin"), std::string::npos);
    EXPECT_NE(credits->text.find("2026"), std::string::npos);
}

}  // namespace
