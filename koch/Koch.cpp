#include "koch/Koch.h"

#include <cstdio>

#include "export/SaveImage.h"
#include "koch/KochCurve.h"
#include "platform/clipboard.h"
#include "render/SavePicture.h"
#include "resources/Commands.h"
#include "resources/Messages.h"
#include "resources/Templates.h"

using namespace platform;
namespace ids = resources::ids;
namespace messages = resources::messages;

namespace {

constexpr COLORREF kEraseColor = 0xC8C8C8;  // red, green and blue 200


// The refusal's text names the bound.
static_assert(koch::kMaxIterations == 15);

}  // namespace

KochDlg::KochDlg() : Dialog(resources::KochTemplate()) {}

DC& KochDlg::areaDC() {
    // The template always has the drawing area, so this never fails while open.
    return *GetAreaDC(ids::kKochArea);
}

void KochDlg::DoDataExchange(DataExchange& dx) {
    dx.Int(ids::kKochIterations, iterations);
    dx.Check(ids::kKochSign, sign);
    dx.Check(ids::kKochColorize, colorize);
    dx.Check(ids::kKochFill, fill);
}

bool KochDlg::OnInitDialog() {
    iterations = 6;
    sign = 1;
    colorize = 0;
    fill = 0;
    drawn = false;
    UpdateData(false);

    // A fresh surface for every opening; the previous one goes now.
    memSurface.Release();
    if (!memSurface.Create(areaDC(), koch::kAreaWidth, koch::kAreaHeight))
        Report(messages::kSelectObjectError);

    SetProgressRange(ids::kKochProgress, 0, 100);
    const struct { int id, position; } sliders[] = {
        {ids::kKochRed, 30}, {ids::kKochGreen, 40}, {ids::kKochBlue, 60}, {ids::kKochFactor, 20}};
    for (const auto& s : sliders) {
        SetTrackRange(s.id, 0, 100, true);
        SetTrackPos(s.id, s.position);
    }
    return true;
}

bool KochDlg::OnCommand(int id) {
    switch (id) {
        case ids::kKochDraw: DrawSnowflake(); return true;
        case ids::kKochErase: OnErase(); return true;
        case ids::kKochSave: OnSave(); return true;
        case resources::commands::kCopyPicture: OnCopyPicture(); return true;
        case resources::commands::kSavePng: OnSavePng(); return true;
        case resources::commands::kRenderAtSize: OnRenderAtSize(); return true;
        default: return false;  // id 1: the default accept
    }
}

void KochDlg::DrawSnowflake() {
    const std::int32_t held = iterations;
    UpdateData(true);  // a field that doesn't parse keeps its previous value
    koch::SnowflakeInputs in;
    in.iterations = iterations;
    in.sign = sign;
    in.colorize = colorize;
    in.fill = fill;
    in.red = GetTrackPos(ids::kKochRed);
    in.green = GetTrackPos(ids::kKochGreen);
    in.blue = GetTrackPos(ids::kKochBlue);
    in.factor = GetTrackPos(ids::kKochFactor);
    DC& dc = areaDC();
    const koch::SnowflakeInputs asAsked = in;
    switch (koch::DrawSnowflakeOn(in, dc, ProgressBar(ids::kKochProgress))) {
        case koch::KochStatus::Ok:
            drawnWith_ = asAsked;
            break;
        case koch::KochStatus::TooManyIterations:
            // Refused like a field that doesn't parse: nothing is drawn and
            // the field keeps the count it held.
            Report(messages::kTooManyIterations);
            iterations = held;
            return;
        case koch::KochStatus::OutOfMemory:
            // Nothing was drawn; the window stays as it was, ready for a
            // smaller count.
            Report(messages::kCurveOutOfMemory);
            return;
    }
    fill = in.fill;  // the stop test turns the field off; the check box keeps its state

    BITMAP bm{};
    if (!GetObjectA(memSurface.bitmap(), sizeof bm, &bm)) Report(messages::kBitmapInfoError);
    if (!memSurface.Valid() || !memSurface.Dc().BitBlt(0, 0, bm.bmWidth, bm.bmHeight, dc, 0, 0))
        Report(messages::kScreenToMemoryFailed);
    drawn = true;
}

void KochDlg::OnErase() {
    DC& dc = areaDC();
    dc.FillSolidRect(RECT{0, 0, koch::kAreaWidth, koch::kAreaHeight}, kEraseColor);
    BITMAP bm{};
    if (!GetObjectA(memSurface.bitmap(), sizeof bm, &bm)) Report(messages::kBitmapInfoError);
    if (!memSurface.Valid() || !memSurface.Dc().BitBlt(0, 0, bm.bmWidth, bm.bmHeight, dc, 0, 0))
        Report(messages::kScreenToMemoryFailed);
}

void KochDlg::OnSave() { SaveImage(areaDC(), memSurface, /*capture=*/true); }

void KochDlg::OnPaint() {
    if (!drawn) return;
    BITMAP bm{};
    if (!GetObjectA(memSurface.bitmap(), sizeof bm, &bm)) Report(messages::kBitmapInfoError);
    if (!memSurface.Valid() || !areaDC().BitBlt(0, 0, bm.bmWidth, bm.bmHeight, memSurface.Dc(), 0, 0))
        Report(messages::kMemoryToScreenFailed);
}

void KochDlg::OnMouseMove(unsigned /*flags*/, POINT client) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", client.x);
    SetDlgItemText(ids::kKochMouseX, text);
    std::snprintf(text, sizeof text, "%d", client.y);
    SetDlgItemText(ids::kKochMouseY, text);
}

// --- Commands beyond the template ---------------------------------------------------

std::vector<MenuItem> KochDlg::MenuItems() {
    namespace commands = resources::commands;
    return {
        {commands::kCopyPicture, commands::kCopyPictureText, commands::kCopyPictureKey, true},
        {commands::kSavePng, commands::kSavePngText, commands::kSavePngKey, true},
        {commands::kRenderAtSize, commands::kRenderAtSizeText, commands::kRenderAtSizeKey, drawn},
    };
}

bool KochDlg::MenuAt(POINT client) { return Contains(ControlClientRect(ids::kKochArea), client); }

POINT KochDlg::MenuPoint() {
    const RECT area = ControlClientRect(ids::kKochArea);
    return {(area.left + area.right) / 2, (area.top + area.bottom) / 2};
}

// What the drawing area shows, as Save would take it.
void KochDlg::OnCopyPicture() {
    const Bitmap* shown = areaDC().bitmap();
    if (!shown || !CopyPicture(*shown, shown->width(), shown->height())) Report(messages::kClipboardFailed);
}

// What the drawing area shows, as Save takes it.
void KochDlg::OnSavePng() {
    DC& dc = areaDC();
    if (memSurface.Valid() && !memSurface.Dc().BitBlt(0, 0, koch::kAreaWidth, koch::kAreaHeight, dc, 0, 0))
        Report(messages::kScreenToMemoryFailed);
    if (memSurface.Valid()) SavePictureAsPng(*memSurface.Dc().bitmap());
}

// The last figure drawn, larger: on the area's background as it is now
// (its corner, which no figure reaches).
void KochDlg::OnRenderAtSize() {
    if (!drawn) return;
    RenderSnowflakeToPng(drawnWith_, areaDC().GetPixel(0, 0));
}
