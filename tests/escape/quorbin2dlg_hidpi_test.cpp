// The Julius/Mandelbrot window on a screen of twice the usual density
// (QT_SCALE_FACTOR=2): the picture is shown at the screen's resolution,
// computed there, not blown up; the surface, the selection and the readout
// stay in picture pixels.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <stdlib.h>

#include <memory>
#include <utility>

#include "escape/LargeRender.h"
#include "escape/Quorbin2Dlg.h"
#include "escape/Render.h"
#include "escape/deep/DeepRender.h"
#include "escape/deep/ExactView.h"
#include "escape/deep/Place.h"
#include "platform/qt/QtAccess.h"
#include "resources/Commands.h"
#include "resources/Templates.h"
#include "tests/escape/deep/MpfrOracle.h"
#include "tests/support/Events.h"
#include "tests/support/ScriptedPrompts.h"

namespace {

// Before the test's main makes the application, which reads it once.
const bool kDoubleDensity = [] { return ::setenv("QT_SCALE_FACTOR", "2", 1) == 0; }();

namespace ids = resources::ids;
namespace commands = resources::commands;
using platform::Bitmap;

// What the area shows on the screen, in device pixels, inside its border.
QImage Shown(const Quorbin2Dlg& dlg) {
    QWidget* area = platform::qt::ControlOf(dlg, ids::kEscapeArea);
    const QImage all = area->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int inset = static_cast<int>(all.devicePixelRatio());  // the 1-pixel border
    return all.copy(inset, inset, 720, 696);
}

// The screen shows the finer grid's picture, every device pixel its own
// point, not the window's picture blown up.
void ExpectShownAsComputed(const Quorbin2Dlg& dlg, const Bitmap& sharp) {
    const QImage shown = Shown(dlg);
    int differing = 0, notDoubled = 0;
    for (int y = 0; y < 696; ++y)
        for (int x = 0; x < 720; ++x) {
            if ((shown.pixel(x, y) & 0xFFFFFF) != (sharp.Row(y)[x] & 0xFFFFFF)) ++differing;
            if (shown.pixel(x, y) != shown.pixel(x & ~1, y & ~1)) ++notDoubled;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(notDoubled, 1000) << "the picture is blown up, not computed at the screen's resolution";
}

// The Mandelbrot window, open on the doubled screen.
class HighDensity : public testing::Test {
protected:
    void SetUp() override {
        dlg.mode = 1;
        dlg.Open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(platform::qt::WindowOf(dlg)->windowHandle(), 60000));
        ASSERT_TRUE(kDoubleDensity);
        ASSERT_EQ(dlg.DevicePixelRatio(), 2.0);
    }
    void TearDown() override { dlg.Close(); }

    // The window's view rendered at the screen's 720 x 696.
    std::unique_ptr<Bitmap> Sharp(std::int32_t iter, escape::TileCounter tiles = {}) const {
        escape::LargeRenderSpec job;
        job.fractal = escape::Fractal::Mandelbrot;
        job.view = dlg.view;
        job.iter = iter;
        job.width = 720;
        job.height = 696;
        job.tiles = std::move(tiles);
        std::unique_ptr<Bitmap> sharp;
        EXPECT_EQ(escape::RenderToBitmap(job, sharp), escape::RenderStatus::Ok);
        return sharp;
    }

    testing_support::ScriptedPrompts prompts;
    Quorbin2Dlg dlg;
};

TEST_F(HighDensity, ThePictureIsComputedAtTheScreensResolution) {
    testing_support::Click(dlg, ids::kEscapeDraw);

    // The surface is the described one.
    Bitmap picture(361, 349);
    platform::DC dc;
    dc.SelectObject(&picture);
    platform::NoProgress quiet;
    (void)escape::RenderPicture(escape::Fractal::Mandelbrot, dlg.view, {}, 100, 30, 40, 60, dc, quiet);
    for (int y = 0; y < 349; y += 29)
        for (int x = 0; x < 361; x += 31)
            ASSERT_EQ(dlg.memSurface.bitmap()->Row(y)[x], picture.Row(y)[x]) << x << "," << y;

    // The screen shows the view on the finer grid: every device pixel its
    // own point, as a render at 720 x 696 has it.
    const std::unique_ptr<Bitmap> sharp = Sharp(100);
    ASSERT_NE(sharp, nullptr);
    ExpectShownAsComputed(dlg, *sharp);

    // A drag still selects picture pixels; the rubber band shows over the
    // sharp picture in its picture pixels.
    QWindow* w = platform::qt::WindowOf(dlg)->windowHandle();
    QTest::mouseMove(w, QPoint(112, 100));
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(112, 100));
    QTest::mouseMove(w, QPoint(212, 180));
    EXPECT_EQ(dlg.GetDlgItemText(ids::kEscapeMouseX), "200");
    EXPECT_EQ(dlg.view.sel.right, 200);
    const QImage banded = Shown(dlg);
    EXPECT_EQ(banded.pixel(2 * 150, 2 * 88) & 0xFFFFFF, 0xFFFFFFu) << "no rubber band on the top edge";
    EXPECT_EQ(banded.pixel(2 * 150 + 1, 2 * 88 + 1) & 0xFFFFFF, 0xFFFFFFu);
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(212, 180));
    EXPECT_TRUE(prompts.messages.empty());
}

// Past the doubles' precision too: the deep engine counts the screen's
// finer grid, exactly as a render of the view at 720 x 696 has it.
TEST_F(HighDensity, ADeepViewIsComputedAtTheScreensResolution) {
    const auto spot = escape::deep::testing::SeahorseSpot(320);
    const mpq_class scale = escape::deep::testing::TenToMinus(30);
    escape::deep::Place place;
    place.location = escape::deep::Location(escape::deep::ExactView{spot.first, spot.second, scale, scale});
    ASSERT_TRUE(place.location.Deep());
    place.iter = 4000;
    QGuiApplication::clipboard()->setText(QString::fromStdString(escape::deep::FormatPlace(place)));
    dlg.SendCommand(commands::kPasteLocation);
    ASSERT_TRUE(prompts.messages.empty()) << prompts.messages.front();

    const std::unique_ptr<Bitmap> sharp = Sharp(4000, escape::deep::DeepTiles(place.location));
    ASSERT_NE(sharp, nullptr);
    ExpectShownAsComputed(dlg, *sharp);
}

}  // namespace
