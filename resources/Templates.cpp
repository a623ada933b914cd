#include "resources/Templates.h"

#include <memory>
#include <utility>

#include "resources/Images.h"
#include "resources/TemplateParts.h"

namespace resources {
namespace {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;
using platform::IDC_STATIC;
namespace style = platform::style;
using parts::Control;
using parts::Dialog;

// Credits: product, maker, year, author.
constexpr const char* kCredits =
    "Quorbin 3\n"
    "A fractal maker\n"
    "\n"
    "\u00A9 2026\n"
    "The Quorbin developers";

ControlTemplate Picture(int id, int x, int y, int cx, int cy, unsigned styles,
                        std::shared_ptr<const platform::Bitmap> image) {
    ControlTemplate c = Control(id, ControlKind::Picture, "", x, y, cx, cy, styles);
    c.image = std::move(image);
    return c;
}


DialogTemplate BuildMain() {
    using namespace ids;
    DialogTemplate d = Dialog(kMainTemplateId, "Quorbin 3", 287, 172, true);
    d.controls = {
        Control(kMainExit, ControlKind::PushButton, "&Exit", 251, 10, 30, 155, style::kDefaultButton),
        Control(IDC_STATIC, ControlKind::GroupBox, "Fractals", 7, 7, 240, 158),
        Control(kKochButton, ControlKind::PushButton, "Koch", 109, 22, 42, 38, style::kFlat),
        Control(kJuliusButton, ControlKind::PushButton, "Julius", 19, 22, 42, 38, style::kFlat),
        Control(kMandelbrotButton, ControlKind::PushButton, "Mandelbrot", 63, 22, 44, 38, style::kFlat),
        Picture(kMainPicture, 9, 74, 236, 88, style::kCentered | style::kTransparent,
                DecorativePicture()),
        Control(IDC_STATIC, ControlKind::Label, kCredits, 165, 16, 78, 55, style::kCentered),
    };
    return d;
}

DialogTemplate BuildKoch() {
    using namespace ids;
    constexpr unsigned kButton = style::kDefaultButton;
    constexpr unsigned kSlider = style::kNoTicks;
    DialogTemplate d = Dialog(kKochTemplateId, "Koch", 356, 217, false);
    d.controls = {
        Control(kKochExit, ControlKind::PushButton, "&Exit", 293, 7, 50, 14, kButton),
        Control(kKochArea, ControlKind::Edit, "", 7, 7, 213, 152,
                style::kDrawingArea | style::kReadOnly | style::kBorder),
        Control(kKochDraw, ControlKind::PushButton, "&Draw", 293, 26, 50, 14, kButton),
        Control(kKochIterations, ControlKind::Edit, "", 259, 58, 63, 13,
                style::kBorder | style::kAutoHScroll),
        Control(IDC_STATIC, ControlKind::GroupBox, "No. of iterations", 254, 46, 75, 27),
        Control(IDC_STATIC, ControlKind::GroupBox, "Sign", 254, 77, 75, 22),
        Control(kKochSign, ControlKind::CheckBox, "+/-", 261, 88, 62, 8),
        Control(kKochErase, ControlKind::PushButton, "&Erase", 238, 26, 50, 14, kButton),
        Control(IDC_STATIC, ControlKind::GroupBox, "Colorize", 254, 102, 75, 22),
        Control(kKochColorize, ControlKind::CheckBox, "On/Off", 261, 113, 62, 8),
        Control(IDC_STATIC, ControlKind::GroupBox, "Fill", 254, 129, 75, 22),
        Control(kKochFill, ControlKind::CheckBox, "On/Off", 261, 140, 62, 8),
        Control(kKochSave, ControlKind::PushButton, "&Save", 238, 7, 50, 14, kButton),
        Control(kKochProgress, ControlKind::ProgressBar, "", 7, 165, 214, 9, style::kBorder),
        Control(IDC_STATIC, ControlKind::GroupBox, "Set RGB", 7, 177, 287, 34),
        Control(kKochRed, ControlKind::Trackbar, "", 13, 198, 62, 8, kSlider),
        Control(kKochGreen, ControlKind::Trackbar, "", 83, 198, 62, 8, kSlider),
        Control(kKochBlue, ControlKind::Trackbar, "", 154, 198, 62, 8, kSlider),
        Control(IDC_STATIC, ControlKind::Label, "RED", 19, 189, 36, 9),
        Control(IDC_STATIC, ControlKind::Label, "GREEN", 89, 189, 36, 9),
        Control(IDC_STATIC, ControlKind::Label, "BLUE", 162, 188, 36, 9),
        Control(kKochFactor, ControlKind::Trackbar, "", 227, 198, 62, 8, kSlider),
        Control(IDC_STATIC, ControlKind::Label, "Factor", 235, 188, 36, 9),
        Control(IDC_STATIC, ControlKind::GroupBox, "Mouse", 299, 177, 52, 33),
        Control(IDC_STATIC, ControlKind::Label, "x:", 304, 187, 8, 8),
        Control(IDC_STATIC, ControlKind::Label, "y:", 304, 196, 8, 8),
        Control(kKochMouseX, ControlKind::Edit, "", 311, 186, 37, 9, style::kReadOnly),
        Control(kKochMouseY, ControlKind::Edit, "", 312, 196, 37, 9, style::kReadOnly),
    };
    return d;
}

DialogTemplate BuildEscape() {
    using namespace ids;
    constexpr unsigned kButton = style::kDefaultButton;
    constexpr unsigned kField = style::kBorder | style::kAutoHScroll;
    constexpr unsigned kSlider = style::kNoTicks;
    DialogTemplate d = Dialog(kEscapeTemplateId, "Julius/Mandelbrot", 324, 292, true);
    d.controls = {
        Control(kEscapeExit, ControlKind::PushButton, "&Exit", 267, 7, 50, 14, kButton),
        Control(kEscapeZoomOut, ControlKind::PushButton, "&Zoom Out", 267, 35, 50, 14, kButton),
        // Disabled so that mouse events over the picture reach the window.
        Control(kEscapeArea, ControlKind::Edit, "", 7, 7, 242, 216,
                style::kDrawingArea | style::kDisabled | style::kReadOnly | style::kBorder),
        Control(kEscapeMouseX, ControlKind::Edit, "", 258, 194, 57, 12, style::kDisabled),
        Control(kEscapeMouseY, ControlKind::Edit, "", 258, 209, 58, 12, style::kDisabled),
        Control(kEscapeCRe, ControlKind::Edit, "", 267, 87, 50, 15, kField),
        Control(kEscapeCIm, ControlKind::Edit, "", 267, 118, 50, 15, kField),
        Control(kEscapeIter, ControlKind::Edit, "", 267, 146, 50, 15, kField),
        Control(IDC_STATIC, ControlKind::Label, "Off. REAL", 267, 75, 50, 10),
        Control(IDC_STATIC, ControlKind::Label, "Off. IMAG", 267, 106, 50, 10),
        Control(IDC_STATIC, ControlKind::Label, "No. ITER", 267, 135, 50, 10),
        Control(IDC_STATIC, ControlKind::GroupBox, "Mouse x y", 253, 181, 68, 42),
        Control(kEscapeDraw, ControlKind::PushButton, "&Draw", 267, 21, 50, 14, kButton),
        Control(kEscapeProgress, ControlKind::ProgressBar, "", 7, 232, 310, 13, style::kBorder),
        Control(kEscapeSave, ControlKind::PushButton, "&Save", 267, 49, 50, 14, kButton),
        Control(kEscapeRed, ControlKind::Trackbar, "", 12, 274, 95, 8, kSlider),
        Control(kEscapeGreen, ControlKind::Trackbar, "", 111, 274, 95, 8, kSlider),
        Control(kEscapeBlue, ControlKind::Trackbar, "", 211, 274, 95, 8, kSlider),
        Control(IDC_STATIC, ControlKind::GroupBox, "RGB control", 6, 253, 311, 30),
        Control(IDC_STATIC, ControlKind::Label, "Red", 20, 264, 41, 8),
        Control(IDC_STATIC, ControlKind::Label, "Green", 119, 262, 41, 8),
        Control(IDC_STATIC, ControlKind::Label, "Blue", 221, 263, 41, 8),
    };
    return d;
}

}  // namespace

const platform::DialogTemplate& MainTemplate() {
    static const DialogTemplate kTemplate = BuildMain();
    return kTemplate;
}

const platform::DialogTemplate& KochTemplate() {
    static const DialogTemplate kTemplate = BuildKoch();
    return kTemplate;
}

const platform::DialogTemplate& EscapeTemplate() {
    static const DialogTemplate kTemplate = BuildEscape();
    return kTemplate;
}

}  // namespace resources
