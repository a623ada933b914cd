// The Julius/Mandelbrot window as a person uses it: the real Qt window
// under the offscreen platform, driven by real mouse and key events, with
// the drawing area's screen store and the memory surface checked pixel by
// pixel against the renderer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QTimer>
#include <QTest>
#include <QWindow>

#include <sys/resource.h>
#include <unistd.h>

#include <complex>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "escape/Quorbin2Dlg.h"
#include "escape/Render.h"
#include "platform/qt/QtAccess.h"
#include "resources/Commands.h"
#include "resources/Messages.h"
#include "resources/Templates.h"
#include "tests/support/AddressSpace.h"
#include "tests/support/BmpFiles.h"
#include "tests/support/Events.h"
#include "tests/support/Pixels.h"
#include "tests/support/ScriptedPrompts.h"

using platform::Bitmap;
using platform::COLORREF;
using platform::Dialog;
using platform::POINT;
using platform::RECT;
using platform::RGB;
namespace ids = resources::ids;

namespace {

constexpr int kWidth = escape::kPictureWidth;    // 360 computed columns
constexpr int kHeight = escape::kPictureHeight;  // 348 computed rows
constexpr COLORREF kWhite = 0xFFFFFF;
const std::uint32_t kBackgroundPixel = Bitmap::ToPixel(Dialog::kAreaBackground);

// The picture starts 12 pixels into the window's client area.
QPoint ClientOf(int pictureX, int pictureY) { return {pictureX + 12, pictureY + 12}; }

using testing_support::At;

// The computed 360 x 348 picture unless told otherwise.
::testing::AssertionResult SamePixels(const Bitmap& actual, const Bitmap& expected,
                                      int width = kWidth, int height = kHeight) {
    return testing_support::SamePixels(actual, expected, width, height);
}

// What the renderer draws for this view on a plain memory surface.
Bitmap Rendered(escape::Fractal fractal, const escape::View& view, std::int32_t iter,
                std::complex<double> c = {0.4, 0.4}) {
    Bitmap picture(kWidth + 1, kHeight + 1);
    platform::DC dc;
    dc.SelectObject(&picture);
    platform::NoProgress progress;
    escape::RenderPicture(fractal, view, c, iter, 30, 40, 60, dc, progress);
    return picture;
}

// The view a draw moves to from `from` when `s` is the selection, worked
// out by hand: centre to the selection's centre with the old scales, then
// the scales to the selection's signed size.
escape::View ZoomedInto(const escape::View& from, RECT s) {
    escape::View v = from;
    v.offRe = ((s.left + s.right) / 2 - 180) * from.scaleRe + from.offRe;
    v.offIm = ((s.top + s.bottom) / 2 - 174) * from.scaleIm + from.offIm;
    v.scaleRe = (s.right - s.left) * from.scaleRe / 360.0;
    v.scaleIm = (s.bottom - s.top) * from.scaleIm / 348.0;
    v.sel = s;
    v.selPending = 0;
    return v;
}

class EscapeWindow : public ::testing::Test {
protected:
    void SetUp() override { escape::g_c = {0.0, 0.0}; }
    // Leaves the pointer where no test starts: a button left held would send
    // the next window's moves to this one, and Qt drops a move to the point
    // the pointer is already at.
    void TearDown() override {
        LetGo();
        if (dlg && dlg->IsOpen()) MoveTo(QPoint(1, 1));
    }
    void LetGo() {
        if (held_ && dlg && dlg->IsOpen()) Release(QPoint(5, 5));
    }

    Quorbin2Dlg& Open(int mode) {
        LetGo();
        // As the main window's buttons do: a new window object each time.
        dlg = std::make_unique<Quorbin2Dlg>();
        dlg->mode = mode;
        dlg->Open();
        return *dlg;
    }
    escape::Fractal Fractal() const {
        return dlg->mode == 1 ? escape::Fractal::Mandelbrot : escape::Fractal::Julia;
    }

    QWindow* window() { return platform::qt::WindowOf(*dlg)->windowHandle(); }
    Bitmap& Store() { return *platform::qt::StoreOf(*dlg, ids::kEscapeArea); }
    Bitmap& Mem() { return *dlg->memSurface.bitmap(); }

    void Click(int id) { testing_support::Click(*dlg, id); }
    void Draw() { Click(ids::kEscapeDraw); }
    void Type(int id, const char* text) {
        static_cast<QLineEdit*>(platform::qt::ControlOf(*dlg, id))
            ->setText(QString::fromUtf8(text));
    }
    std::string Text(int id) const { return dlg->GetDlgItemText(id); }

    // Mouse events in the window's client coordinates.
    void Press(QPoint client) {
        QTest::mousePress(window(), Qt::LeftButton, {}, client);
        held_ = true;
    }
    void MoveTo(QPoint client) { QTest::mouseMove(window(), client); }
    void Release(QPoint client) {
        QTest::mouseRelease(window(), Qt::LeftButton, {}, client);
        held_ = false;
    }
    void Drag(QPoint from, QPoint to) {
        MoveTo(from);
        Press(from);
        MoveTo(to);
        Release(to);
    }

    testing_support::ScriptedPrompts prompts;
    std::unique_ptr<Quorbin2Dlg> dlg;

private:
    bool held_ = false;
};

// --- Opening, paint, commands ----------------------------------------------------

TEST_F(EscapeWindow, OpensWithTitleDefaultsSlidersAndMemorySurface) {
    struct Case { int mode; const char* title; };
    const Case cases[] = {{0, "Joulius"}, {1, "Mandelbrot"}, {7, "Julius/Mandelbrot"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        escape::g_c = {-1.0, 2.0};
        Quorbin2Dlg& d = Open(c.mode);
        EXPECT_TRUE(d.IsOpen());
        EXPECT_EQ(d.GetWindowText(), c.title);
        EXPECT_EQ(Text(ids::kEscapeIter), "100");
        EXPECT_EQ(Text(ids::kEscapeMouseX), "0");
        EXPECT_EQ(Text(ids::kEscapeMouseY), "0");
        EXPECT_EQ(Text(ids::kEscapeCRe), "0.4");
        EXPECT_EQ(Text(ids::kEscapeCIm), "0.4");
        EXPECT_EQ(d.GetTrackPos(ids::kEscapeRed), 30);
        EXPECT_EQ(d.GetTrackPos(ids::kEscapeGreen), 40);
        EXPECT_EQ(d.GetTrackPos(ids::kEscapeBlue), 60);
        ASSERT_TRUE(d.memSurface.Valid());
        EXPECT_EQ(Mem().width(), 361);
        EXPECT_EQ(Mem().height(), 349);
        EXPECT_EQ(d.memSurface.Dc().bitmap(), d.memSurface.bitmap());
        EXPECT_EQ(escape::g_c, std::complex<double>(0.4, 0.4));
        EXPECT_EQ(d.drawn, 0);
        EXPECT_TRUE(prompts.messages.empty());
    }
}

TEST_F(EscapeWindow, RepaintBeforeTheFirstDrawCopiesNothing) {
    Open(0);
    dlg->Invalidate();
    Bitmap background(361, 349);
    background.Fill(Dialog::kAreaBackground);
    EXPECT_TRUE(SamePixels(Store(), background, 361, 349));
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(EscapeWindow, EscapeAndTheCloseBoxZoomOutAndDrawInsteadOfClosing) {
    enum class Way { Escape, EscapeInAnEdit, CloseBox };
    struct Case { const char* name; Way way; };
    const Case cases[] = {{"Escape", Way::Escape},
                          {"Escape while typing", Way::EscapeInAnEdit},
                          {"close box", Way::CloseBox}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(0);
        for (double scale : {0.1, 1.0}) {
            switch (c.way) {
                case Way::Escape:
                    QTest::keyClick(platform::qt::WindowOf(*dlg), Qt::Key_Escape);
                    break;
                case Way::EscapeInAnEdit:
                    QTest::keyClick(platform::qt::ControlOf(*dlg, ids::kEscapeIter), Qt::Key_Escape);
                    break;
                case Way::CloseBox:
                    platform::qt::WindowOf(*dlg)->close();
                    break;
            }
            EXPECT_TRUE(dlg->IsOpen());
            EXPECT_EQ(dlg->result(), 0);
            EXPECT_EQ(dlg->view.scaleRe, scale);
            EXPECT_EQ(dlg->view.scaleIm, scale);
            EXPECT_EQ(dlg->drawn, 1);
            EXPECT_TRUE(SamePixels(Store(), Mem()));
            EXPECT_TRUE(SamePixels(Mem(), Rendered(escape::Fractal::Julia, dlg->view, 100)));
        }
    }
    // Zoomed out tenfold from the default view the picture spans -18.0 ... 17.9.
    Open(0);
    QTest::keyClick(platform::qt::WindowOf(*dlg), Qt::Key_Escape);
    EXPECT_DOUBLE_EQ(escape::PlaneRe(dlg->view, 0), -18.0);
    EXPECT_DOUBLE_EQ(escape::PlaneRe(dlg->view, 359), 17.9);
}

TEST_F(EscapeWindow, ExitAndEnterCloseWithOneOnlyWhenTheFieldsParse) {
    struct Case { const char* name; bool enter; };
    for (const Case& c : {Case{"Exit", false}, Case{"Enter", true}}) {
        SCOPED_TRACE(c.name);
        Open(1);
        auto accept = [&] {
            if (c.enter)
                QTest::keyClick(platform::qt::WindowOf(*dlg), Qt::Key_Return);
            else
                Click(ids::kEscapeExit);
        };
        Type(ids::kEscapeCIm, "x");
        accept();
        EXPECT_TRUE(dlg->IsOpen());
        EXPECT_EQ(prompts.messages.back(), platform::kEnterNumber);
        Type(ids::kEscapeCIm, "0.25");
        accept();
        EXPECT_FALSE(dlg->IsOpen());
        EXPECT_EQ(dlg->result(), 1);
        EXPECT_EQ(dlg->cIm, 0.25);
    }
}

TEST_F(EscapeWindow, ReopeningForgetsTheZoom) {
    Open(1);
    Drag(ClientOf(100, 80), ClientOf(160, 120));
    Draw();
    QTest::keyClick(platform::qt::WindowOf(*dlg), Qt::Key_Escape);
    ASSERT_NE(dlg->view.scaleRe, 0.01);
    Type(ids::kEscapeIter, "30");
    Click(ids::kEscapeExit);
    ASSERT_FALSE(dlg->IsOpen());

    Open(1);
    EXPECT_EQ(dlg->view.scaleRe, 0.01);
    EXPECT_EQ(dlg->view.scaleIm, 0.01);
    EXPECT_EQ(dlg->view.offRe, 0.0);
    EXPECT_EQ(dlg->view.offIm, 0.0);
    EXPECT_EQ(dlg->view.selPending, 0);
    EXPECT_EQ(dlg->view.sel, (RECT{0, 0, 360, 348}));
    EXPECT_EQ(Text(ids::kEscapeIter), "100");
    Draw();
    EXPECT_TRUE(SamePixels(Mem(), Rendered(escape::Fractal::Mandelbrot, escape::View{}, 100)));
}

TEST_F(EscapeWindow, DrawShowsTheRenderersPicture) {
    struct Spot { int x, y; COLORREF color; };
    struct Case { int mode; std::vector<Spot> spots; };
    const Case cases[] = {
        {0, {{180, 174, RGB(240, 64, 224)}, {200, 174, RGB(210, 24, 164)}, {0, 0, 0},
             {359, 347, 0}, {0, 347, 0}, {359, 0, 0}}},
        {1, {{180, 174, RGB(184, 160, 112)}, {200, 174, RGB(184, 160, 112)},
             {180, 100, RGB(254, 168, 252)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Open(c.mode);
        Draw();
        EXPECT_EQ(dlg->drawn, 1);
        EXPECT_TRUE(SamePixels(Store(), Mem()));
        EXPECT_TRUE(SamePixels(Mem(), Rendered(Fractal(), escape::View{}, 100)));
        for (const Spot& s : c.spots)
            EXPECT_EQ(At(Mem(), s.x, s.y), s.color) << s.x << ", " << s.y;
        // Only the computed 360 x 348 are drawn or copied.
        for (int y = 0; y < 349; ++y) {
            EXPECT_EQ(At(Mem(), 360, y), RGB(0, 0, 0)) << y;
            EXPECT_EQ(Store().Row(y)[360], kBackgroundPixel) << y;
        }
        for (int x = 0; x < 361; ++x) EXPECT_EQ(Store().Row(348)[x], kBackgroundPixel) << x;
        EXPECT_EQ(dlg->GetProgressPos(ids::kEscapeProgress), 99);

        // A second draw without a selection keeps the view and the picture.
        const Bitmap first = Mem();
        Draw();
        EXPECT_EQ(dlg->view.scaleRe, 0.01);
        EXPECT_EQ(dlg->view.offRe, 0.0);
        EXPECT_TRUE(SamePixels(Mem(), first));
        // Paint copies the picture again.
        dlg->Invalidate();
        EXPECT_TRUE(SamePixels(Store(), Mem()));
        EXPECT_TRUE(prompts.messages.empty());
    }
}

// --- Selection -------------------------------------------------------------------

TEST_F(EscapeWindow, OnlyStrictlyInsidePointsStartASelection) {
    struct Case { POINT client; bool inside; };
    const Case cases[] = {
        {{12, 12}, false},   // picture (0, 0)
        {{13, 13}, true},    // (1, 1)
        {{12, 100}, false},  // column 0
        {{100, 12}, false},  // row 0
        {{371, 359}, true},  // (359, 347)
        {{372, 100}, false}, // column 360
        {{100, 360}, false}, // row 348
        {{5, 3}, false},     // left of and above the picture
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.client.x << ", " << c.client.y);
        Open(0);
        const QPoint at(c.client.x, c.client.y);
        MoveTo(at);
        Press(at);
        EXPECT_EQ(dlg->dragging, true);
        const RECT expected = c.inside ? RECT{at.x() - 12, at.y() - 12, at.x() - 12, at.y() - 12}
                                       : RECT{0, 0, 360, 348};
        EXPECT_EQ(dlg->view.sel, expected);
        EXPECT_EQ(dlg->cursor(), c.inside ? platform::Cursor::Cross : platform::Cursor::Arrow);
        Release(at);
        EXPECT_EQ(dlg->dragging, false);
        EXPECT_EQ(dlg->view.selPending, 1);
        EXPECT_EQ(dlg->view.sel, expected);
        EXPECT_EQ(dlg->cursor(), platform::Cursor::Arrow);
    }
}

TEST_F(EscapeWindow, APressDuringADragDoesNotRestartIt) {
    Open(0);
    MoveTo(ClientOf(50, 60));
    Press(ClientOf(50, 60));
    MoveTo(ClientOf(80, 90));
    Press(ClientOf(80, 90));
    EXPECT_EQ(dlg->view.sel, (RECT{50, 60, 80, 90}));
    Release(ClientOf(80, 90));
    EXPECT_EQ(dlg->view.sel, (RECT{50, 60, 80, 90}));
    EXPECT_EQ(dlg->view.selPending, 1);
}

TEST_F(EscapeWindow, ASelectionZoomsTheNextDrawOnly) {
    Open(1);
    Drag(ClientOf(40, 50), ClientOf(301, 250));
    EXPECT_EQ(dlg->view.sel, (RECT{40, 50, 301, 250}));
    EXPECT_EQ(dlg->view.selPending, 1);
    Draw();
    const escape::View zoomed = ZoomedInto(escape::View{}, RECT{40, 50, 301, 250});
    EXPECT_EQ(dlg->view.offRe, zoomed.offRe);
    EXPECT_EQ(dlg->view.offIm, zoomed.offIm);
    EXPECT_EQ(dlg->view.scaleRe, zoomed.scaleRe);
    EXPECT_EQ(dlg->view.scaleIm, zoomed.scaleIm);
    EXPECT_EQ(dlg->view.selPending, 0);
    EXPECT_EQ(dlg->view.sel, (RECT{40, 50, 301, 250}));  // kept after the draw
    EXPECT_TRUE(SamePixels(Mem(), Rendered(escape::Fractal::Mandelbrot, zoomed, 100)));
    EXPECT_TRUE(SamePixels(Store(), Mem()));
    // The next draw, with nothing selected, keeps the view.
    Draw();
    EXPECT_EQ(dlg->view.scaleRe, zoomed.scaleRe);
    EXPECT_EQ(dlg->view.offIm, zoomed.offIm);
    EXPECT_TRUE(SamePixels(Mem(), Rendered(escape::Fractal::Mandelbrot, zoomed, 100)));
}

TEST_F(EscapeWindow, PressAndReleaseAtOnePointDrawsOneColour) {
    Open(0);
    const Bitmap before = Rendered(escape::Fractal::Julia, escape::View{}, 100);
    Drag(ClientOf(100, 100), ClientOf(100, 100));
    EXPECT_EQ(dlg->view.sel, (RECT{100, 100, 100, 100}));
    EXPECT_EQ(dlg->view.selPending, 1);
    Draw();
    EXPECT_EQ(dlg->view.scaleRe, 0.0);
    EXPECT_EQ(dlg->view.scaleIm, 0.0);
    // Every pixel shows what pixel (100, 100) of the old view showed.
    Bitmap oneColour(361, 349);
    oneColour.Fill(At(before, 100, 100));
    EXPECT_TRUE(SamePixels(Mem(), oneColour));
    EXPECT_TRUE(SamePixels(Store(), Mem()));
}

TEST_F(EscapeWindow, PressOutsideReleaseInsideKeepsTheOldLeftAndTop) {
    Open(0);
    Drag(ClientOf(40, 50), ClientOf(300, 250));
    Draw();
    Drag(QPoint(5, 5), ClientOf(100, 120));
    EXPECT_EQ(dlg->view.sel, (RECT{40, 50, 100, 120}));
    EXPECT_EQ(dlg->view.selPending, 1);
}

TEST_F(EscapeWindow, PressAndReleaseOutsideZoomsIntoThePreviousSelection) {
    struct Case { const char* name; bool zoomFirst; };
    for (const Case& c : {Case{"fresh window", false}, Case{"after a zoom", true}}) {
        SCOPED_TRACE(c.name);
        Open(0);
        if (c.zoomFirst) {
            Drag(ClientOf(100, 90), ClientOf(220, 190));
            Draw();
        }
        const escape::View before = dlg->view;
        Drag(QPoint(5, 5), QPoint(5, 300));
        EXPECT_EQ(dlg->view.selPending, 1);
        EXPECT_EQ(dlg->view.sel, before.sel);
        Draw();
        const escape::View expected = ZoomedInto(before, before.sel);
        EXPECT_EQ(dlg->view.scaleRe, expected.scaleRe);
        EXPECT_EQ(dlg->view.scaleIm, expected.scaleIm);
        EXPECT_EQ(dlg->view.offRe, expected.offRe);
        EXPECT_EQ(dlg->view.offIm, expected.offIm);
        if (!c.zoomFirst) {
            EXPECT_EQ(dlg->view.scaleRe, 0.01);  // the whole view: nothing changes
            EXPECT_EQ(dlg->view.offRe, 0.0);
        }
        EXPECT_TRUE(SamePixels(Mem(), Rendered(escape::Fractal::Julia, expected, 100)));
    }
}

TEST_F(EscapeWindow, DragUpAndLeftDrawsNoBandAndMirrorsTheNextDraw) {
    // The same rectangle dragged down-right in one window, up-left in another.
    Open(0);
    Drag(ClientOf(150, 140), ClientOf(231, 201));
    Draw();
    const Bitmap upright = Mem();
    const escape::View uprightView = dlg->view;

    Open(0);
    Draw();
    const Bitmap clean = Store();
    MoveTo(ClientOf(231, 201));
    Press(ClientOf(231, 201));
    MoveTo(ClientOf(190, 170));
    MoveTo(ClientOf(150, 140));
    EXPECT_TRUE(SamePixels(Store(), clean, 361, 349)) << "a rubber band was drawn";
    Release(ClientOf(150, 140));
    EXPECT_EQ(dlg->view.sel, (RECT{231, 201, 150, 140}));
    // The inversion still covers the rectangle between the two corners.
    for (int y = 0; y < 349; ++y)
        for (int x = 0; x < 361; ++x) {
            const bool inside = x >= 150 && x < 231 && y >= 140 && y < 201;
            const std::uint32_t expected = inside ? clean.Row(y)[x] ^ 0x00FFFFFFu : clean.Row(y)[x];
            ASSERT_EQ(Store().Row(y)[x], expected) << x << ", " << y;
        }
    Draw();
    EXPECT_EQ(dlg->view.scaleRe, -uprightView.scaleRe);
    EXPECT_EQ(dlg->view.scaleIm, -uprightView.scaleIm);
    EXPECT_LT(dlg->view.scaleRe, 0.0);
    EXPECT_EQ(dlg->view.offRe, uprightView.offRe);
    EXPECT_EQ(dlg->view.offIm, uprightView.offIm);
    // Pixel (i, j) of the mirrored picture shows what (360 - i, 348 - j) did.
    Bitmap mirrored(361, 349);
    for (int y = 1; y < kHeight; ++y)
        for (int x = 1; x < kWidth; ++x) mirrored.Row(y)[x] = upright.Row(348 - y)[360 - x];
    for (int x = 0; x < kWidth; ++x) mirrored.Row(0)[x] = Mem().Row(0)[x];
    for (int y = 0; y < kHeight; ++y) mirrored.Row(y)[0] = Mem().Row(y)[0];
    EXPECT_TRUE(SamePixels(Mem(), mirrored));
    EXPECT_TRUE(SamePixels(Mem(), Rendered(escape::Fractal::Julia, dlg->view, 100)));
}

TEST_F(EscapeWindow, RubberBandIsTheDescribedOutlineAndMovingRestoresThePicture) {
    Open(0);
    Draw();
    const Bitmap clean = Store();
    // The outline of (50, 60) .. (right, bottom): the top and bottom rows
    // from 50 to right - 1, the left and right columns from 60 to bottom - 1.
    auto withBand = [&](int right, int bottom) {
        Bitmap b = clean;
        for (int x = 50; x < right; ++x) b.Row(60)[x] = b.Row(bottom)[x] = Bitmap::ToPixel(kWhite);
        for (int y = 60; y < bottom; ++y) b.Row(y)[50] = b.Row(y)[right] = Bitmap::ToPixel(kWhite);
        return b;
    };
    ASSERT_NE(At(clean, 50, 60), kWhite);
    ASSERT_NE(At(clean, 54, 63), kWhite);

    MoveTo(ClientOf(50, 60));
    Press(ClientOf(50, 60));
    EXPECT_TRUE(SamePixels(Store(), clean, 361, 349));
    struct Step { int x, y; };
    const Step steps[] = {
        {54, 63},  // 4 wide, 3 high: corner (54, 63) stays
        {52, 66},  // narrower and taller: the old one is gone
        {40, 40},  // up-left: nothing at all
        {55, 62},  // and back
        {70, 60},  // zero height: the row alone
        {50, 70},  // zero width: the column alone
        {45, 65},  // left of the press point: the columns alone
        {58, 61},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << "to " << s.x << ", " << s.y);
        MoveTo(ClientOf(s.x, s.y));
        EXPECT_EQ(dlg->view.sel, (RECT{50, 60, s.x, s.y}));
        EXPECT_TRUE(SamePixels(Store(), withBand(s.x, s.y), 361, 349));
        EXPECT_EQ(dlg->cursor(), platform::Cursor::Cross);
    }
    // Moving outside the picture while dragging leaves the band and sel alone.
    MoveTo(QPoint(5, 5));
    EXPECT_EQ(dlg->view.sel, (RECT{50, 60, 58, 61}));
    EXPECT_TRUE(SamePixels(Store(), withBand(58, 61), 361, 349));
    EXPECT_TRUE(SamePixels(Mem(), Rendered(escape::Fractal::Julia, escape::View{}, 100)));
    Release(QPoint(5, 5));
}

TEST_F(EscapeWindow, ReleaseInvertsTheRectangleUntilTheNextPaint) {
    Open(1);
    Draw();
    MoveTo(ClientOf(30, 40));
    Press(ClientOf(30, 40));
    MoveTo(ClientOf(71, 64));
    const Bitmap banded = Store();
    Release(ClientOf(71, 64));
    EXPECT_EQ(dlg->view.sel, (RECT{30, 40, 71, 64}));
    for (int y = 0; y < 349; ++y)
        for (int x = 0; x < 361; ++x) {
            const bool inside = x >= 30 && x < 71 && y >= 40 && y < 64;
            const std::uint32_t expected =
                inside ? banded.Row(y)[x] ^ 0x00FFFFFFu : banded.Row(y)[x];
            ASSERT_EQ(Store().Row(y)[x], expected) << x << ", " << y;
        }
    EXPECT_EQ(dlg->GetAreaDC(ids::kEscapeArea)->GetROP2(), platform::MixMode::CopyPen);
    EXPECT_TRUE(SamePixels(Mem(), Rendered(escape::Fractal::Mandelbrot, escape::View{}, 100)));

    dlg->Invalidate();
    Bitmap painted = Mem();
    for (int y = 0; y < 349; ++y) painted.Row(y)[360] = kBackgroundPixel;
    for (int x = 0; x < 361; ++x) painted.Row(348)[x] = kBackgroundPixel;
    EXPECT_TRUE(SamePixels(Store(), painted, 361, 349));
}

TEST_F(EscapeWindow, ReadoutShowsPicturePointsNegativeOnesIncluded) {
    struct Case { QPoint client; const char* x; const char* y; };
    const Case cases[] = {
        {{5, 3}, "-7", "-9"},
        {{12, 12}, "0", "0"},
        {{212, 186}, "200", "174"},
        {{400, 300}, "388", "288"},  // beside the picture, over the group box
        {{371, 359}, "359", "347"},
    };
    Open(0);
    for (const Case& c : cases) {
        MoveTo(c.client);
        EXPECT_EQ(Text(ids::kEscapeMouseX), c.x) << c.client.x() << ", " << c.client.y();
        EXPECT_EQ(Text(ids::kEscapeMouseY), c.y) << c.client.x() << ", " << c.client.y();
        EXPECT_EQ(dlg->mouseX, std::stoi(c.x));
        EXPECT_EQ(dlg->mouseY, std::stoi(c.y));
    }
    // The readout follows a drag too.
    Press(ClientOf(20, 30));
    MoveTo(ClientOf(25, 36));
    EXPECT_EQ(Text(ids::kEscapeMouseX), "25");
    EXPECT_EQ(Text(ids::kEscapeMouseY), "36");
    Release(ClientOf(25, 36));
    EXPECT_TRUE(prompts.messages.empty());

    // A move reads the fields before it writes them: what was typed stays.
    Type(ids::kEscapeIter, "50");
    MoveTo(ClientOf(30, 30));
    EXPECT_EQ(Text(ids::kEscapeIter), "50");
    EXPECT_EQ(dlg->iter, 50);
    // A field that doesn't parse is reported by the move.
    Type(ids::kEscapeCIm, "zz");
    MoveTo(ClientOf(31, 30));
    EXPECT_EQ(prompts.messages, std::vector<std::string>{platform::kEnterNumber});
    EXPECT_EQ(Text(ids::kEscapeMouseX), "31");
}

// --- Fields ----------------------------------------------------------------------

TEST_F(EscapeWindow, FieldsThatDoNotParseAreReportedAndTheDrawUsesWhatWasThere) {
    struct Case {
        const char* name;
        int mode;
        const char* iter;
        const char* cRe;
        const char* cIm;
        std::vector<std::string> messages;
        std::int32_t drawnIter;  // what the picture is drawn with
        double drawnRe;
    };
    const std::vector<std::string> once{platform::kEnterNumber};
    const Case cases[] = {
        // Reading stops at iter: the c typed after it is not taken either.
        {"iter abc", 0, "abc", "0.5", "0.1", {platform::kEnterInteger}, 100, 0.4},
        {"cRe junk", 0, "50", "junk", "0.1", once, 50, 0.4},
        {"cIm blank", 0, " 60 ", "-0.25", "", once, 60, -0.25},
        // Mandelbrot reads the fields a second time after the view update,
        // and reports again; its write-back then replaces the bad text.
        {"Mandelbrot cRe junk", 1, "50", "junk", "0.1", {once[0], once[0]}, 50, 0.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.messages.clear();
        Open(c.mode);
        Type(ids::kEscapeIter, c.iter);
        Type(ids::kEscapeCRe, c.cRe);
        Type(ids::kEscapeCIm, c.cIm);
        Draw();
        EXPECT_EQ(prompts.messages, c.messages);
        EXPECT_EQ(dlg->drawn, 1);
        EXPECT_EQ(dlg->iter, c.drawnIter);
        EXPECT_EQ(dlg->cRe, c.drawnRe);
        EXPECT_EQ(dlg->cIm, 0.4);
        if (c.mode == 0) {
            EXPECT_EQ(escape::g_c, std::complex<double>(c.drawnRe, 0.4));
        } else {
            EXPECT_EQ(Text(ids::kEscapeCRe), "0.4");
            // The Mandelbrot loop leaves its last pixel's value as c.
            EXPECT_EQ(escape::g_c, std::complex<double>((359 - 180) * 0.01, (347 - 174) * 0.01));
        }
        EXPECT_TRUE(SamePixels(Mem(), Rendered(Fractal(), escape::View{}, c.drawnIter,
                                               {c.drawnRe, 0.4})));
        EXPECT_TRUE(SamePixels(Store(), Mem()));
    }
}

TEST_F(EscapeWindow, ZeroIterIsReportedAndDrawsNothingNegativeIterIsBlack) {
    Open(0);
    Type(ids::kEscapeIter, "0");
    Draw();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_NE(prompts.messages[0].find("No. ITER"), std::string::npos) << prompts.messages[0];
    EXPECT_EQ(dlg->drawn, 0);
    Bitmap background(361, 349);
    background.Fill(Dialog::kAreaBackground);
    EXPECT_TRUE(SamePixels(Store(), background, 361, 349));
    Bitmap black(361, 349);
    EXPECT_TRUE(SamePixels(Mem(), black, 361, 349));
    dlg->Invalidate();  // still nothing to paint
    EXPECT_TRUE(SamePixels(Store(), background, 361, 349));

    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        prompts.messages.clear();
        Open(mode);
        Type(ids::kEscapeIter, "-3");
        Draw();
        EXPECT_TRUE(prompts.messages.empty());
        EXPECT_EQ(dlg->drawn, 1);
        EXPECT_TRUE(SamePixels(Mem(), black));
        EXPECT_TRUE(SamePixels(Store(), black));
    }
}

TEST_F(EscapeWindow, MandelbrotWritesTheFieldsBackJuliusLeavesThem) {
    struct Case { int mode; const char* iterShown; const char* cReShown; };
    const Case cases[] = {{1, "7", "0.5"}, {0, " 7", "+0.50"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Open(c.mode);
        Type(ids::kEscapeIter, " 7");
        Type(ids::kEscapeCRe, "+0.50");
        Draw();
        EXPECT_EQ(Text(ids::kEscapeIter), c.iterShown);
        EXPECT_EQ(Text(ids::kEscapeCRe), c.cReShown);
        EXPECT_EQ(dlg->iter, 7);
        EXPECT_EQ(dlg->cRe, 0.5);
        EXPECT_TRUE(SamePixels(Mem(), Rendered(Fractal(), escape::View{}, 7, {0.5, 0.4})));
    }
}

// --- Save ------------------------------------------------------------------------

TEST_F(EscapeWindow, SaveWritesTheMemorySurfaceAsItIs) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quorbin2dlg_save_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    struct Case { const char* name; bool drawFirst; };
    for (const Case& c : {Case{"before a draw", false}, Case{"after a draw", true}}) {
        SCOPED_TRACE(c.name);
        prompts.messages.clear();
        Open(0);
        if (c.drawFirst) {
            Draw();
            // A rubber band on the screen is not part of the picture.
            MoveTo(ClientOf(20, 20));
            Press(ClientOf(20, 20));
            MoveTo(ClientOf(90, 70));
        }
        const std::string chosen = (dir / (std::string("pic") + (c.drawFirst ? "1" : "0"))).string();
        prompts.AnswerSaveAs(chosen);
        Click(ids::kEscapeSave);
        EXPECT_TRUE(prompts.messages.empty());
        ASSERT_EQ(prompts.saveRequests.size(), c.drawFirst ? 2u : 1u);
        EXPECT_EQ(prompts.saveRequests.back().filter, "BMP files (*.bmp)|*.bmp||");

        const testing_support::Bytes file = testing_support::ReadAll(chosen + ".bmp");
        // Room for (361 + 7) / 8 * 349 * 32 bytes of pixels; the scan lines fill its start.
        constexpr std::uint32_t kSizeImage = 46u * 349u * 32u;
        ASSERT_EQ(file.size(), 54u + kSizeImage);
        EXPECT_EQ(testing_support::Le32(file, 34), kSizeImage);
        // The whole memory bitmap, column 360 and row 348 included.
        testing_support::ExpectBmpOf(file, Mem());
        if (c.drawFirst) {
            EXPECT_EQ(At(Mem(), 180, 174), RGB(240, 64, 224));
            // The whole memory bitmap is copied back over what the dialog covered.
            EXPECT_TRUE(SamePixels(Store(), Mem(), 361, 349));
            Release(ClientOf(90, 70));
        } else {
            EXPECT_TRUE(SamePixels(Mem(), Bitmap(361, 349), 361, 349));  // still black
        }
    }
    std::filesystem::remove_all(dir);
}

// --- Commands beyond the template ----------------------------------------------

namespace commands = resources::commands;

bool SameView(const escape::View& a, const escape::View& b) {
    return a.offRe == b.offRe && a.offIm == b.offIm && a.scaleRe == b.scaleRe && a.scaleIm == b.scaleIm;
}

// Ten zooms, all the way back and forward again: each step shows the view
// it was drawn at, to the last bit, and the picture of that view.
TEST_F(EscapeWindow, BackAndForwardReturnToTheDrawnViewsExactly) {
    Open(1);
    Draw();
    std::vector<escape::View> drawn{dlg->view};
    // Lopsided selections, a mirrored one among them: scales that no view
    // update would give back from their neighbours.
    const RECT selections[] = {{100, 80, 220, 170}, {30, 40, 301, 250}, {200, 190, 130, 100}, {5, 6, 350, 340},
                               {90, 91, 92, 160},   {10, 10, 350, 300}, {120, 60, 240, 300}, {1, 1, 359, 347},
                               {50, 20, 60, 33},    {100, 100, 260, 248}};
    for (const RECT& sel : selections) {
        Drag(ClientOf(sel.left, sel.top), ClientOf(sel.right, sel.bottom));
        Draw();
        drawn.push_back(dlg->view);
    }
    const std::size_t last = drawn.size() - 1;
    // Shortcuts work in the active window, as the user's is.
    platform::qt::WindowOf(*dlg)->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window(), 60000));
    for (std::size_t back = 1; back <= last; ++back) {
        QTest::keyClick(platform::qt::WindowOf(*dlg), Qt::Key_Left, Qt::AltModifier);
        ASSERT_TRUE(SameView(dlg->view, drawn[last - back])) << "back " << back;
    }
    EXPECT_TRUE(SamePixels(Mem(), Rendered(escape::Fractal::Mandelbrot, drawn[0], 100)));
    dlg->SendCommand(commands::kBack);  // nothing before the first
    EXPECT_TRUE(SameView(dlg->view, drawn[0]));
    for (std::size_t forward = 1; forward <= last; ++forward) {
        dlg->SendCommand(commands::kForward);
        ASSERT_TRUE(SameView(dlg->view, drawn[forward])) << "forward " << forward;
    }
    EXPECT_TRUE(SamePixels(Mem(), Rendered(escape::Fractal::Mandelbrot, drawn[last], 100)));
    // Zoom Out after Back draws a new view, which ends the way forward.
    dlg->SendCommand(commands::kBack);
    Click(ids::kEscapeZoomOut);
    const escape::View zoomedOut = dlg->view;
    dlg->SendCommand(commands::kForward);
    EXPECT_TRUE(SameView(dlg->view, zoomedOut));
    dlg->SendCommand(commands::kBack);
    EXPECT_TRUE(SameView(dlg->view, drawn[last - 1]));
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(EscapeWindow, CopyPutsThePictureOnTheClipboard) {
    Open(0);
    QGuiApplication::clipboard()->clear();
    dlg->SendCommand(commands::kCopyPicture);  // nothing drawn: nothing copied
    EXPECT_TRUE(QGuiApplication::clipboard()->image().isNull());
    Draw();
    // Shortcuts work in the active window, as the user's is.
    platform::qt::WindowOf(*dlg)->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window(), 60000));
    QTest::keyClick(platform::qt::WindowOf(*dlg), Qt::Key_C, Qt::ControlModifier);
    const QImage copied = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(copied.width(), kWidth);
    ASSERT_EQ(copied.height(), kHeight);
    for (const auto& [x, y] : {std::pair{0, 0}, {180, 174}, {359, 347}, {200, 174}, {17, 300}})
        EXPECT_EQ(copied.pixel(x, y) & 0xFFFFFF, Mem().Row(y)[x] & 0xFFFFFF) << x << "," << y;
    EXPECT_TRUE(prompts.messages.empty());
}

// A draw stopped with Escape leaves the window as it was before the draw:
// the picture, the view with the pending selection, g_c and the fields.
TEST_F(EscapeWindow, AStoppedDrawLeavesTheWindowAsItWas) {
    Open(0);
    Type(ids::kEscapeCRe, "-0.390541");
    Type(ids::kEscapeCIm, "-0.586788");
    Draw();
    const Bitmap picture = Mem();
    const Bitmap screen = Store();
    // A selection inside the Siegel disk: no orbit there ever leaves.
    Drag(ClientOf(133, 130), ClientOf(153, 150));
    const escape::View viewBefore = dlg->view;
    const std::complex<double> cBefore = escape::g_c;
    Type(ids::kEscapeIter, "2000000000");
    bool escapePressed = false;
    // Escape once the window keeps itself alive.
    QTimer::singleShot(Dialog::kStoppableAfter * 3, [&] {
        escapePressed = true;
        QTest::keyClick(platform::qt::WindowOf(*dlg), Qt::Key_Escape);
    });
    Draw();
    EXPECT_TRUE(escapePressed);
    EXPECT_TRUE(SamePixels(Mem(), picture, 361, 349));
    EXPECT_TRUE(SameView(dlg->view, viewBefore));
    EXPECT_EQ(dlg->view.selPending, 1);
    EXPECT_EQ(dlg->view.sel.left, 133);
    EXPECT_EQ(escape::g_c, cBefore);
    EXPECT_TRUE(prompts.messages.empty());
    // The window goes on: the next draw zooms into the pending selection.
    Type(ids::kEscapeIter, "100");
    Draw();
    EXPECT_TRUE(SameView(dlg->view, ZoomedInto(viewBefore, {133, 130, 153, 150})));
    EXPECT_FALSE(SamePixels(Store(), screen, 361, 349));
}

// --- At the system's limits ----------------------------------------------------

using testing_support::AddressSpaceInUse;
using testing_support::kAddressSpaceIsTheSanitizers;

// With hardly any address space left (no stack for a new thread, no spare
// surface), a draw either runs on fewer threads or says that the memory is
// missing; the process lives on and the window keeps its picture. Each
// limit in a process of its own, started afresh (threads do not survive a
// plain fork).
void DrawUnderAnAddressSpaceLimit(std::size_t spare) {
    testing_support::ScriptedPrompts prompts;
    Quorbin2Dlg dlg;
    dlg.mode = 1;
    dlg.Open();
    const Bitmap picture = *dlg.memSurface.bitmap();
    // Before the first draw: no worker has started, no spare surface is made.
    const struct rlimit limit { AddressSpaceInUse() + spare, RLIM_INFINITY };
    if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
    dlg.view.sel = {100, 88, 200, 168};
    dlg.view.selPending = 1;
    testing_support::Click(dlg, ids::kEscapeDraw);
    const bool told = prompts.messages.size() == 1 && prompts.messages[0] == resources::messages::kDrawOutOfMemory;
    const bool drawn = prompts.messages.empty() && dlg.drawn == 1 && dlg.view.scaleRe != 0.01;
    const bool kept = told && dlg.drawn == 0 && SamePixels(*dlg.memSurface.bitmap(), picture, 361, 349) &&
                      dlg.view.scaleRe == 0.01 && dlg.view.selPending == 1;
    std::_Exit(drawn ? 10 : kept ? 11 : 1);
}

TEST(EscapeWindowDeathTest, ADrawWithoutTheMemoryItNeedsIsAMessageNotACrash) {
    if (kAddressSpaceIsTheSanitizers) GTEST_SKIP() << "the sanitizers need the address space";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Too little for the draw's surfaces: told, and the window as it was.
    EXPECT_EXIT(DrawUnderAnAddressSpaceLimit(std::size_t{64} << 10), ::testing::ExitedWithCode(11), "");
    // Enough for the surfaces but no thread's stack: drawn on fewer threads.
    EXPECT_EXIT(DrawUnderAnAddressSpaceLimit(std::size_t{6} << 20), ::testing::ExitedWithCode(10), "");
}

}  // namespace
