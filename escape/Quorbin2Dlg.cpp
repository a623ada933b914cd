#include "escape/Quorbin2Dlg.h"

#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "escape/Render.h"
#include "escape/deep/DeepEngine.h"
#include "escape/deep/DeepRender.h"
#include "escape/deep/Place.h"
#include "export/SaveImage.h"
#include "platform/clipboard.h"
#include "render/SavePicture.h"
#include "resources/Commands.h"
#include "resources/Messages.h"
#include "resources/Templates.h"

using namespace platform;
namespace ids = resources::ids;
namespace messages = resources::messages;
namespace commands = resources::commands;

namespace {

constexpr int kPictureOffset = 12;  // the drawing area's client origin in the window
using escape::kPictureHeight;
using escape::kPictureWidth;
// The memory surface: the picture and one column and row beyond it.
constexpr int kSurfaceWidth = kPictureWidth + 1;
constexpr int kSurfaceHeight = kPictureHeight + 1;
constexpr COLORREF kOutlineColor = 0xFFFFFF;


}  // namespace

std::complex<double> escape::g_c{0.0, 0.0};

Quorbin2Dlg::Quorbin2Dlg() : Dialog(resources::EscapeTemplate()) {}

DC& Quorbin2Dlg::areaDC() { return *GetAreaDC(ids::kEscapeArea); }

POINT Quorbin2Dlg::ToPicture(POINT client) {
    return {client.x - kPictureOffset, client.y - kPictureOffset};
}

bool Quorbin2Dlg::InsidePicture(POINT p) {
    return p.x > 0 && p.x < kPictureWidth && p.y > 0 && p.y < kPictureHeight;
}

POINT Quorbin2Dlg::PictureFromClient(POINT client) {
    areaDC().DPtoLP(&client);
    return ToPicture(client);
}

void Quorbin2Dlg::DoDataExchange(DataExchange& dx) {
    dx.Int(ids::kEscapeIter, iter);
    dx.Int(ids::kEscapeMouseX, mouseX);
    dx.Int(ids::kEscapeMouseY, mouseY);
    dx.Number(ids::kEscapeCRe, cRe);
    dx.Number(ids::kEscapeCIm, cIm);
}

bool Quorbin2Dlg::OnInitDialog() {
    escape::g_c = {0.4, 0.4};
    dragging = false;
    view = escape::View{};  // offsets 0, scales 0.01, sel the whole picture, nothing pending
    location_ = escape::deep::Location();
    iter = 100;
    cRe = 0.4;
    cIm = 0.4;
    drawn = 0;
    history_.clear();
    historyAt_ = 0;

    const struct { int id, position; } sliders[] = {
        {ids::kEscapeRed, 30}, {ids::kEscapeGreen, 40}, {ids::kEscapeBlue, 60}};
    for (const auto& s : sliders) {
        SetTrackRange(s.id, 0, 100, true);
        SetTrackPos(s.id, s.position);
    }
    UpdateData(false);

    if (mode == 0) SetWindowText("Joulius");
    if (mode == 1) SetWindowText("Mandelbrot");

    memSurface.Release();
    if (!memSurface.Create(areaDC(), kSurfaceWidth, kSurfaceHeight))
        Report(messages::kSelectObjectError);
    return true;
}

bool Quorbin2Dlg::OnCommand(int id) {
    switch (id) {
        case ids::kEscapeZoomOut: OnZoomOut(); return true;
        case ids::kEscapeDraw: OnDraw(); return true;
        case ids::kEscapeSave: OnSave(); return true;
        case commands::kCopyPicture: OnCopyPicture(); return true;
        case commands::kSavePng: OnSavePng(); return true;
        case commands::kRenderAtSize: OnRenderAtSize(); return true;
        case commands::kCopyLocation: OnCopyLocation(); return true;
        case commands::kPasteLocation: OnPasteLocation(); return true;
        case commands::kBack: OnHistory(-1); return true;
        case commands::kForward: OnHistory(+1); return true;
        default: return false;  // id 1: the default accept
    }
}

void Quorbin2Dlg::OnDraw() {
    UpdateData(true);  // a field that doesn't parse keeps its previous value
    if (iter == 0) {
        // The colours are k * 100 / iter: there is no picture for 0 steps.
        Report(messages::kZeroIterations);
        return;
    }
    // What a stopped draw gives back: the window as it was before it.
    const escape::View viewBefore = view;
    const escape::deep::Location locationBefore = location_;
    const std::complex<double> cBefore = escape::g_c;
    const std::int32_t drawnBefore = drawn;
    drawn = 1;
    escape::g_c = {cRe, cIm};
    // The renderer copies the picture to the screen as it finishes it.
    stopped_ = false;
    bool onScreen = false;
    if (mode == 0) onScreen = RenderJulia();
    if (mode == 1) onScreen = RenderMandelbrot();
    if (stopped_) {
        view = viewBefore;
        location_ = locationBefore;
        escape::g_c = cBefore;
        drawn = drawnBefore;
        return;
    }
    ++completedDraws_;
    if (memSurface.Valid()) Record();
    if (!onScreen) Report(messages::kMemoryToScreenFailed);
}

void Quorbin2Dlg::OnZoomOut() {
    TakeView();
    location_.ZoomOut();
    ShowLocation();
    OnDraw();
}

// The view's offsets and scales live in location_, at any depth; view holds
// them as doubles (exactly, while the double loop draws them), with the
// selection. A view set from outside (a test, say) is taken as it stands.
void Quorbin2Dlg::TakeView() {
    const escape::View& held = location_.view();
    if (held.offRe != view.offRe || held.offIm != view.offIm || held.scaleRe != view.scaleRe ||
        held.scaleIm != view.scaleIm)
        location_ = escape::deep::Location(view);
    location_.sel() = view.sel;
    location_.selPending() = view.selPending;
}

void Quorbin2Dlg::ShowLocation() {
    const escape::View& held = location_.view();
    view.offRe = held.offRe;
    view.offIm = held.offIm;
    view.scaleRe = held.scaleRe;
    view.scaleIm = held.scaleIm;
    view.sel = held.sel;
    view.selPending = held.selPending;
}

void Quorbin2Dlg::UpdateView() {
    if (keepView_) return;
    TakeView();
    location_.UpdateView();
    ShowLocation();
}

bool Quorbin2Dlg::RenderJulia() {
    const int red = GetTrackPos(ids::kEscapeRed);
    const int green = GetTrackPos(ids::kEscapeGreen);
    const int blue = GetTrackPos(ids::kEscapeBlue);
    UpdateView();
    return Render(escape::Fractal::Julia, red, green, blue);
}

bool Quorbin2Dlg::RenderMandelbrot() {
    const int red = GetTrackPos(ids::kEscapeRed);
    const int green = GetTrackPos(ids::kEscapeGreen);
    const int blue = GetTrackPos(ids::kEscapeBlue);
    UpdateView();
    // Rewrites the edits in the layer's number format.
    UpdateData(true);
    UpdateData(false);
    return Render(escape::Fractal::Mandelbrot, red, green, blue);
}

bool Quorbin2Dlg::Render(escape::Fractal fractal, int red, int green, int blue) {
    if (!memSurface.Valid()) return false;
    // Counted on the work thread, so that a long draw can be stopped; the
    // surfaces change only here, once the counts are complete.
    escape::ScreenDraw draw(memSurface.Dc(), &areaDC());
    // On a high-density screen the picture is also made at the screen's
    // resolution, to be shown sharp; the surface, the selection and the
    // saved file stay in picture pixels.
    const double ratio = DevicePixelRatio();
    std::unique_ptr<Bitmap> detail;
    bool complete = false;
    escape::deep::DeepStatus deepStatus = escape::deep::DeepStatus::Done;
    const auto work = [&](platform::StopToken& token) {
        if (location_.Deep()) {
            // Past double precision: perturbation against one exact orbit.
            const std::complex<double> after = fractal == escape::Fractal::Mandelbrot
                                                   ? location_.PlaneValue(kPictureWidth - 1, kPictureHeight - 1)
                                                   : escape::g_c;
            complete = draw.Compute(
                [&](std::int32_t* k, int stride, escape::RowSink& sink) {
                    deepStatus = escape::deep::ComputeDeepRows(fractal, location_, escape::g_c, iter, k, stride, 0,
                                                               sink, &token.Flag());
                    return deepStatus == escape::deep::DeepStatus::Done ? escape::KernelEnd::Finished
                                                                         : escape::KernelEnd::Stopped;
                },
                iter, red, green, blue, token.progress(), after);
        } else {
            complete = draw.Compute(fractal, view, escape::g_c, iter, red, green, blue, token.progress(), 0,
                                    &token.Flag());
        }
        if (!complete || ratio <= 1.0) return;
        escape::LargeRenderSpec sharp;
        sharp.fractal = fractal;
        sharp.view = view;
        sharp.c = escape::g_c;
        sharp.iter = iter;
        sharp.tiles = escape::deep::DeepTiles(location_);
        sharp.red = red;
        sharp.green = green;
        sharp.blue = blue;
        sharp.width = static_cast<int>(std::lround(kPictureWidth * ratio));
        sharp.height = static_cast<int>(std::lround(kPictureHeight * ratio));
        escape::RenderControl control;
        control.cancel = &token.Flag();
        const escape::RenderStatus status = escape::RenderToBitmap(sharp, detail, control);
        // Stopped now, the whole draw is; without the memory it just isn't sharp.
        if (status == escape::RenderStatus::Cancelled) complete = false;
    };
    bool outOfMemory = false;
    try {
        (void)RunStoppable(ids::kEscapeProgress, [&](platform::StopToken& token) { work(token); });
    } catch (const std::bad_alloc&) {
        // The next contents of the surfaces could not be had: the window
        // stays as it was, and says so.
        outOfMemory = true;
        complete = false;
    }
    if (outOfMemory) Report(messages::kDrawOutOfMemory);
    if (!complete) {
        // A view too deep or a count too large for the engine is said so;
        // either way the window stays as it was.
        if (deepStatus != escape::deep::DeepStatus::Done && deepStatus != escape::deep::DeepStatus::Stopped)
            Report(escape::deep::DeepStatusMessage(deepStatus));
        stopped_ = true;
        return false;
    }
    SetAreaDetail(ids::kEscapeArea, std::shared_ptr<const Bitmap>(std::move(detail)), memSurface.Dc().bitmap());
    drawnIter_ = iter;
    drawnC_ = escape::g_c;
    drawnRed_ = red;
    drawnGreen_ = green;
    drawnBlue_ = blue;
    const escape::Rendered done = draw.Commit();
    escape::g_c = done.c;
    return done.onScreen;
}

void Quorbin2Dlg::OnSave() { SaveImage(areaDC(), memSurface, /*capture=*/false); }

void Quorbin2Dlg::OnPaint() {
    if (drawn != 1) return;
    if (!memSurface.Valid() ||
        !areaDC().BitBlt(0, 0, kPictureWidth, kPictureHeight, memSurface.Dc(), 0, 0))
        Report(messages::kMemoryToScreenFailed);
}

// --- Commands beyond the template --------------------------------------------------

std::vector<MenuItem> Quorbin2Dlg::MenuItems() {
    return {
        {commands::kCopyPicture, commands::kCopyPictureText, commands::kCopyPictureKey, drawn == 1},
        {commands::kSavePng, commands::kSavePngText, commands::kSavePngKey, true},
        {commands::kRenderAtSize, commands::kRenderAtSizeText, commands::kRenderAtSizeKey, drawn == 1},
        {0, "", {}, true},
        {commands::kCopyLocation, commands::kCopyLocationText, commands::kCopyLocationKey, mode == 0 || mode == 1},
        {commands::kPasteLocation, commands::kPasteLocationText, commands::kPasteLocationKey, mode == 0 || mode == 1},
        {0, "", {}, true},
        {commands::kBack, commands::kBackText, commands::kBackKey, historyAt_ > 0},
        {commands::kForward, commands::kForwardText, commands::kForwardKey, historyAt_ + 1 < history_.size()},
    };
}

bool Quorbin2Dlg::MenuAt(POINT client) { return Contains(ControlClientRect(ids::kEscapeArea), client); }

POINT Quorbin2Dlg::MenuPoint() { return {kPictureOffset + kPictureWidth / 2, kPictureOffset + kPictureHeight / 2}; }

void Quorbin2Dlg::OnCopyPicture() {
    if (drawn != 1 || !memSurface.Valid()) return;
    if (!CopyPicture(*memSurface.Dc().bitmap(), kPictureWidth, kPictureHeight)) Report(messages::kClipboardFailed);
}

// The surface as Save writes it, edge and all.
void Quorbin2Dlg::OnSavePng() {
    if (!memSurface.Valid()) return;
    SavePictureAsPng(*memSurface.Dc().bitmap());
}

// The picture shown, at another size: its view, count, c and colours as it
// was drawn with, whatever the fields say now.
void Quorbin2Dlg::OnRenderAtSize() {
    if (drawn != 1 || (mode != 0 && mode != 1)) return;
    escape::LargeRenderSpec job;
    job.fractal = mode == 0 ? escape::Fractal::Julia : escape::Fractal::Mandelbrot;
    job.view = view;
    job.c = drawnC_;
    job.iter = drawnIter_;
    // Past the doubles' precision, the deep engine on the exact grid.
    job.tiles = escape::deep::DeepTiles(location_);
    job.red = drawnRed_;
    job.green = drawnGreen_;
    job.blue = drawnBlue_;
    RenderViewToPng(job);
}

// A draw that went to its end adds its view, after the one shown, unless it
// is that one; views that were ahead of it (after Back) are forgotten.
void Quorbin2Dlg::Record() {
    if (!history_.empty() && history_[historyAt_].SameView(location_)) return;
    if (!history_.empty()) history_.erase(history_.begin() + static_cast<std::ptrdiff_t>(historyAt_) + 1, history_.end());
    history_.push_back(location_);
    historyAt_ = history_.size() - 1;
}

void Quorbin2Dlg::OnHistory(int step) {
    const std::ptrdiff_t to = static_cast<std::ptrdiff_t>(historyAt_) + step;
    if (to < 0 || to >= static_cast<std::ptrdiff_t>(history_.size())) return;
    // The view exactly as it was drawn: no view update, which could move it
    // by a rounding. A pending selection is dropped, as a draw would use it.
    const std::size_t atBefore = historyAt_;
    const escape::View viewBefore = view;
    const escape::deep::Location locationBefore = location_;
    GoTo(history_[static_cast<std::size_t>(to)]);
    historyAt_ = static_cast<std::size_t>(to);
    keepView_ = true;
    const unsigned drawsBefore = completedDraws_;
    OnDraw();
    keepView_ = false;
    if (completedDraws_ == drawsBefore) {  // stopped, or no picture for the fields
        historyAt_ = atBefore;
        view = viewBefore;
        location_ = locationBefore;
    }
}

// The view shown, at any depth, with the count and c of the fields, as text
// that Go to Copied Location (here or in another window) draws again.
void Quorbin2Dlg::OnCopyLocation() {
    if (mode != 0 && mode != 1) return;
    UpdateData(true);
    escape::deep::Place place;
    place.fractal = mode == 0 ? escape::Fractal::Julia : escape::Fractal::Mandelbrot;
    place.location = location_;
    place.iter = iter;
    place.c = {cRe, cIm};
    if (!CopyText(escape::deep::FormatPlace(place))) Report(messages::kClipboardFailed);
}

void Quorbin2Dlg::OnPasteLocation() {
    if (mode != 0 && mode != 1) return;
    const std::optional<std::string> text = PastedText();
    escape::deep::Place place;
    if (!text) {
        Report(messages::kNoLocationToPaste);
        return;
    }
    if (const escape::deep::PlaceParse parsed = escape::deep::ParsePlace(*text, place);
        parsed.status != escape::deep::PlaceStatus::Ok) {
        Report(parsed.Message().c_str());
        return;
    }
    const bool julia = place.fractal == escape::Fractal::Julia;
    if (julia != (mode == 0)) {
        Report(julia ? messages::kLocationIsJulius : messages::kLocationIsMandelbrot);
        return;
    }
    // The fields as the location has them, then the view itself, drawn as
    // Back draws one.
    const escape::View viewBefore = view;
    const escape::deep::Location locationBefore = location_;
    const std::int32_t iterBefore = iter;
    const double cReBefore = cRe, cImBefore = cIm;
    iter = place.iter;
    cRe = place.c.real();
    cIm = place.c.imag();
    UpdateData(false);
    GoTo(place.location);
    keepView_ = true;
    const unsigned drawsBefore = completedDraws_;
    OnDraw();
    keepView_ = false;
    if (completedDraws_ == drawsBefore) {  // stopped: the window as it was
        view = viewBefore;
        location_ = locationBefore;
        iter = iterBefore;
        cRe = cReBefore;
        cIm = cImBefore;
        UpdateData(false);
    }
}

// Shows location as it is: the selection stays, nothing is pending, and the
// draw that follows takes the view without the view update.
void Quorbin2Dlg::GoTo(const escape::deep::Location& location) {
    const platform::RECT sel = view.sel;
    location_ = location;
    location_.sel() = sel;
    location_.selPending() = 0;
    ShowLocation();
}

// --- Zoom selection ---------------------------------------------------------------

template <typename PaintPixel>
void Quorbin2Dlg::ForEachOutlinePixel(PaintPixel paint) const {
    const RECT& s = view.sel;
    // Top and bottom rows from left to right - 1, then the left and right
    // columns from top to bottom - 1. Nothing when a side is zero or negative.
    for (int t = 0; t < s.right - s.left; ++t) {
        paint(s.left + t, s.top);
        paint(s.left + t, s.bottom);
    }
    for (int t = 0; t < s.bottom - s.top; ++t) {
        paint(s.left, s.top + t);
        paint(s.right, s.top + t);
    }
}

void Quorbin2Dlg::OnLButtonDown(unsigned /*flags*/, POINT client) {
    if (dragging) return;
    const POINT p = PictureFromClient(client);
    if (InsidePicture(p)) {
        view.sel = RECT{p.x, p.y, p.x, p.y};
        SetCursor(Cursor::Cross);
    }
    dragging = true;
}

void Quorbin2Dlg::OnMouseMove(unsigned /*flags*/, POINT client) {
    DC& dc = areaDC();
    const POINT p = PictureFromClient(client);
    UpdateData(true);
    mouseX = p.x;
    mouseY = p.y;
    UpdateData(false);
    if (!dragging || !InsidePicture(p)) return;
    SetCursor(Cursor::Cross);
    if (memSurface.Valid()) {
        DC& mem = memSurface.Dc();
        ForEachOutlinePixel([&](int x, int y) { dc.SetPixel(x, y, mem.GetPixel(x, y)); });
    }
    view.sel.right = p.x;
    view.sel.bottom = p.y;
    ForEachOutlinePixel([&](int x, int y) { dc.SetPixel(x, y, kOutlineColor); });
}

void Quorbin2Dlg::OnLButtonUp(unsigned /*flags*/, POINT client) {
    if (!dragging) return;
    DC& dc = areaDC();
    const POINT p = PictureFromClient(client);
    if (InsidePicture(p)) {
        view.sel.right = p.x;
        view.sel.bottom = p.y;
        SetCursor(Cursor::Arrow);
    }
    const MixMode previous = dc.SetROP2(MixMode::Not);
    dc.Rectangle(view.sel);
    dc.SetROP2(previous);
    dragging = false;
    view.selPending = 1;
}
