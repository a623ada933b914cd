#include "resources/CommandTemplates.h"

#include "resources/TemplateParts.h"

#include <iterator>

namespace resources {
namespace {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;
using platform::IDC_STATIC;
namespace style = platform::style;
using parts::Control;

// Windows of their own, not of the task bar, with no resource number.
DialogTemplate Dialog(const char* caption, int cx, int cy) { return parts::Dialog(0, caption, cx, cy, false); }

constexpr unsigned kField = style::kBorder | style::kAutoHScroll;

// Presets from `first` on, in a column of buttons.
void AddPresets(DialogTemplate& t, int first, int x, int y) {
    for (int i = first; i < static_cast<int>(std::size(kRenderPresets)); ++i)
        t.controls.push_back(Control(ids::kRenderPresetFirst + i, ControlKind::PushButton,
                                     kRenderPresets[i].text, x, y + 15 * (i - first), 60, 13));
}

DialogTemplate MakeSize() {
    DialogTemplate t = Dialog("Render at Size", 190, 142);
    t.controls = {
        Control(IDC_STATIC, ControlKind::Label, "Width:", 7, 9, 56, 9),
        Control(ids::kRenderWidth, ControlKind::Edit, "", 64, 7, 44, 13, kField),
        Control(IDC_STATIC, ControlKind::Label, "Height:", 7, 27, 56, 9),
        Control(ids::kRenderHeight, ControlKind::Edit, "", 64, 25, 44, 13, kField),
        Control(IDC_STATIC, ControlKind::Label, "At most 32768 \u00D7 32768; saved as PNG.", 7, 45, 104, 18),
        Control(IDC_STATIC, ControlKind::GroupBox, "Presets", 116, 2, 70, 118),
        Control(platform::IDOK, ControlKind::PushButton, "&Render...", 7, 122, 50, 14, style::kDefaultButton),
        Control(platform::IDCANCEL, ControlKind::PushButton, "Cancel", 61, 122, 50, 14),
    };
    AddPresets(t, 0, 121, 12);
    return t;
}

DialogTemplate MakeScale() {
    DialogTemplate t = Dialog("Render at Size", 160, 78);
    t.controls = {
        Control(IDC_STATIC, ControlKind::Label, "Scale (2 to 8):", 7, 9, 52, 9),
        Control(ids::kRenderScale, ControlKind::Edit, "", 60, 7, 24, 13, kField),
        Control(IDC_STATIC, ControlKind::Label, "The snowflake at that many times its size; saved as PNG.", 7,
                26, 80, 27),
        Control(IDC_STATIC, ControlKind::GroupBox, "Presets", 90, 2, 66, 54),
        Control(platform::IDOK, ControlKind::PushButton, "&Render...", 7, 58, 50, 14, style::kDefaultButton),
        Control(platform::IDCANCEL, ControlKind::PushButton, "Cancel", 61, 58, 50, 14),
    };
    AddPresets(t, kFirstMultiplePreset, 93, 12);
    return t;
}

DialogTemplate MakeProgress() {
    DialogTemplate t = Dialog("Rendering", 200, 58);
    t.controls = {
        Control(ids::kRenderProgressText, ControlKind::Label, "", 7, 7, 186, 18),
        Control(ids::kRenderProgressBar, ControlKind::ProgressBar, "", 7, 25, 186, 9, style::kBorder),
        Control(platform::IDCANCEL, ControlKind::PushButton, "Cancel", 143, 39, 50, 14, style::kDefaultButton),
    };
    return t;
}

}  // namespace

const DialogTemplate& RenderSizeTemplate() {
    static const DialogTemplate kTemplate = MakeSize();
    return kTemplate;
}

const DialogTemplate& RenderScaleTemplate() {
    static const DialogTemplate kTemplate = MakeScale();
    return kTemplate;
}

const DialogTemplate& RenderProgressTemplate() {
    static const DialogTemplate kTemplate = MakeProgress();
    return kTemplate;
}

}  // namespace resources
