#include "render/RenderSizeDlg.h"

#include <iterator>

#include "escape/LargeRender.h"
#include "platform/prompts.h"
#include "resources/CommandTemplates.h"
#include "resources/Messages.h"

using namespace platform;
namespace ids = resources::ids;
namespace messages = resources::messages;

RenderSizeDlg::RenderSizeDlg(Kind kind, int windowWidth, int windowHeight)
    : Dialog(kind == Kind::Pixels ? resources::RenderSizeTemplate() : resources::RenderScaleTemplate()),
      width(windowWidth * 2), height(windowHeight * 2), kind_(kind), windowWidth_(windowWidth),
      windowHeight_(windowHeight) {}

bool RenderSizeDlg::OnInitDialog() {
    UpdateData(false);
    return true;
}

void RenderSizeDlg::DoDataExchange(DataExchange& dx) {
    if (kind_ == Kind::Pixels) {
        dx.Int(ids::kRenderWidth, width);
        dx.Int(ids::kRenderHeight, height);
    } else {
        dx.Int(ids::kRenderScale, scale);
    }
}

bool RenderSizeDlg::OnCommand(int id) {
    const int preset = id - ids::kRenderPresetFirst;
    if (preset < 0 || preset >= static_cast<int>(std::size(resources::kRenderPresets))) return false;
    const resources::RenderPreset& p = resources::kRenderPresets[preset];
    if (kind_ == Kind::Scale) {
        scale = p.times;
    } else if (p.times != 0) {
        width = windowWidth_ * p.times;
        height = windowHeight_ * p.times;
    } else {
        width = p.width;
        height = p.height;
    }
    UpdateData(false);
    return true;
}

void RenderSizeDlg::OnOK() {
    if (!UpdateData(true)) return;  // the layer said what does not parse
    if (kind_ == Kind::Pixels) {
        if (width < 1 || height < 1 || width > escape::kMaxRenderSide || height > escape::kMaxRenderSide) {
            MessageBoxA(nullptr, messages::kRenderSizeOutOfRange, nullptr, MB_OK);
            FocusControl(width < 1 || width > escape::kMaxRenderSide ? ids::kRenderWidth : ids::kRenderHeight);
            return;
        }
    } else if (scale < kMinScale || scale > kMaxScale) {
        MessageBoxA(nullptr, messages::kRenderScaleOutOfRange, nullptr, MB_OK);
        FocusControl(ids::kRenderScale);
        return;
    }
    EndDialog(IDOK);
}
