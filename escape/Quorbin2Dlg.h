// The Julius/Mandelbrot window: draws a Julia set (mode 0) or the
// Mandelbrot set (mode 1) into a 361 x 349 memory surface, zooms into a
// rectangle dragged over the picture and out tenfold, and saves the picture.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "escape/EscapeKernel.h"
#include "escape/View.h"
#include "escape/deep/Location.h"
#include "platform/dialog.h"

namespace escape {
// The c of the iteration, kept by the window module from window to window:
// 0.4 + 0.4i once a window opens, (cRe, cIm) when a draw starts, and after a
// Mandelbrot draw the last pixel's plane value, which its loop leaves
// behind. The renderer is handed it and returns what the loop leaves.
extern std::complex<double> g_c;
}  // namespace escape

class Quorbin2Dlg final : public platform::Dialog {
public:
    Quorbin2Dlg();

    // Fields, in declaration order.
    std::int32_t drawn = 0;
    platform::MemorySurface memSurface;
    std::int32_t mode = 0;  // set by the opener: 0 Julius, 1 Mandelbrot
    // offRe, offIm, scaleRe, scaleIm, sel and selPending.
    escape::View view;
    bool dragging = false;
    // Exchanged with the edits in this order.
    std::int32_t iter = 0;
    std::int32_t mouseX = 0;
    std::int32_t mouseY = 0;
    double cRe = 0;
    double cIm = 0;

    // Client point to picture point: the picture starts 12 pixels in.
    static platform::POINT ToPicture(platform::POINT client);
    static bool InsidePicture(platform::POINT p);

protected:
    // Commands, run through OnCommand while the window is open.
    void OnDraw();     // command 3
    void OnZoomOut();  // command 2, also Escape and the close box
    void OnSave();     // command 1013
    // Each returns whether the picture reached the screen.
    bool RenderJulia();
    bool RenderMandelbrot();

    bool OnInitDialog() override;
    bool OnCommand(int id) override;
    void OnPaint() override;
    void OnLButtonDown(unsigned flags, platform::POINT client) override;
    void OnMouseMove(unsigned flags, platform::POINT client) override;
    void OnLButtonUp(unsigned flags, platform::POINT client) override;
    void DoDataExchange(platform::DataExchange& dx) override;
    std::vector<platform::MenuItem> MenuItems() override;
    bool MenuAt(platform::POINT client) override;
    platform::POINT MenuPoint() override;

private:
    void OnCopyPicture();
    void OnSavePng();
    void OnRenderAtSize();
    void OnCopyLocation();
    void OnPasteLocation();
    // view and location_ kept as one: see TakeView.
    void TakeView();
    void ShowLocation();
    void UpdateView();
    void GoTo(const escape::deep::Location& location);
    // Back and Forward: the drawn view before or after the one shown.
    void OnHistory(int step);
    void Record();
    platform::DC& areaDC();
    bool Render(escape::Fractal fractal, int red, int green, int blue);
    platform::POINT PictureFromClient(platform::POINT client);
    // The rubber band's pixel set, each pixel's colour chosen by paint.
    template <typename PaintPixel>
    void ForEachOutlinePixel(PaintPixel paint) const;

    bool stopped_ = false;  // the last draw was stopped before its end
    // The view at any depth: view's offsets and scales, or the exact ones
    // once the double loop can no longer draw it.
    escape::deep::Location location_;
    // The views drawn, oldest first, and the one shown; a draw from Back or
    // Forward takes its view as it is, without the view update.
    std::vector<escape::deep::Location> history_;
    std::size_t historyAt_ = 0;
    bool keepView_ = false;
    unsigned completedDraws_ = 0;
    // What the picture shown was drawn with, for a render of it.
    std::int32_t drawnIter_ = 0;
    std::complex<double> drawnC_;
    int drawnRed_ = 0, drawnGreen_ = 0, drawnBlue_ = 0;
};
