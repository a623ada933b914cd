// The dialogs and sequences behind Render at Size and Save as PNG, in the
// real Qt windows under the offscreen platform: the size asked for, the
// render written as the window's own picture would be, and a render
// cancelled from its progress window leaving nothing behind.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "escape/LargeRender.h"
#include "escape/Render.h"
#include "escape/deep/DeepRender.h"
#include "escape/deep/ExactView.h"
#include "platform/qt/QtAccess.h"
#include "render/RenderSizeDlg.h"
#include "render/SavePicture.h"
#include "resources/CommandTemplates.h"
#include "resources/Messages.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
namespace ids = resources::ids;
using platform::Bitmap;

// Reads the whole file into memory and decodes it with libpng's simplified API. On failure the
// result is empty and width and height keep the caller's values, so a caller that starts them at 0
// sees the failure in its size check.
std::vector<std::uint32_t> DecodedPixels(const fs::path& path, int& width, int& height) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    png_image image{};
    // libpng refuses the read unless the version is set first; the remaining fields must be zero,
    // which the braces above see to.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
    // Blue, green, red, alpha in memory is the word 0xAARRGGBB on a little-endian machine, so each
    // pixel compares directly with a bitmap's word. A file without alpha decodes as opaque.
    image.format = PNG_FORMAT_BGRA;
    // Widening before the multiplication keeps large sizes from wrapping in 32 bits.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(image.width) * image.height);
    // A row stride of 0 means tightly packed rows, which is how the vector is laid out.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return pixels;
}

// One run of the size dialog. The typed texts matter only when preset is -1, and the wanted size
// only when accepted is true.
struct SizeCase {
    const char* name;
    int preset;  // index into kRenderPresets, -1 for typed values
    const char* width;
    const char* height;
    bool accepted;
    int wantWidth, wantHeight;
};

class RenderSize : public testing::TestWithParam<SizeCase> {};

TEST_P(RenderSize, TakesPresetsAndRefusesSizesOutOfRange) {
    const SizeCase& c = GetParam();
    testing_support::ScriptedPrompts prompts;
    // The window's size passed here is what the multiplying preset works from: four times 360 x
    // 348 is 1440 x 1392.
    RenderSizeDlg dlg(RenderSizeDlg::Kind::Pixels, 360, 348);
    dlg.Open();
    if (c.preset >= 0) {
        // The preset buttons have consecutive ids, so preset 3 is the first id plus 3.
        QTest::mouseClick(platform::qt::ControlOf(dlg, ids::kRenderPresetFirst + c.preset), Qt::LeftButton);
    } else {
        dlg.SetDlgItemText(ids::kRenderWidth, c.width);
        dlg.SetDlgItemText(ids::kRenderHeight, c.height);
    }
    dlg.SendCommand(platform::IDOK);
    // Comparing two booleans lets one line check both that good sizes end in OK and that bad ones
    // do not.
    EXPECT_EQ(dlg.result() == platform::IDOK, c.accepted);
    if (c.accepted) {
        EXPECT_EQ(dlg.width, c.wantWidth);
        EXPECT_EQ(dlg.height, c.wantHeight);
        EXPECT_TRUE(prompts.messages.empty());
    } else {
        // A refusal must give one message and leave the dialog up, so that the typed values can be
        // corrected.
        EXPECT_TRUE(dlg.IsOpen()) << "a refused size closed the dialog";
        ASSERT_EQ(prompts.messages.size(), 1u);
    }
    dlg.Close();
}

// 32768 and 32769 sit on either side of the upper limit. The leading blank in " 17" must be
// tolerated, while "4k" must be refused as a whole and not read as 4.
INSTANTIATE_TEST_SUITE_P(
    Sizes, RenderSize,
    testing::Values(SizeCase{"Wallpaper8K", 3, "", "", true, 7680, 4320},
                    SizeCase{"FourTimesTheWindow", 5, "", "", true, 1440, 1392},
                    SizeCase{"Typed", -1, "5000", " 17", true, 5000, 17},
                    SizeCase{"Largest", -1, "32768", "32768", true, 32768, 32768},
                    SizeCase{"TooWide", -1, "32769", "100", false, 0, 0},
                    SizeCase{"Zero", -1, "100", "0", false, 0, 0},
                    SizeCase{"Negative", -1, "-4", "100", false, 0, 0},
                    SizeCase{"NotANumber", -1, "4k", "100", false, 0, 0}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST(RenderScale, TakesTwoToEight) {
    testing_support::ScriptedPrompts prompts;
    for (const auto& [typed, accepted] : std::vector<std::pair<const char*, bool>>{
             {"2", true}, {"8", true}, {"1", false}, {"9", false}, {"x", false}}) {
        SCOPED_TRACE(typed);
        // The prompts outlive the loop, so without this a refusal would be counted again in the
        // next round.
        prompts.messages.clear();
        RenderSizeDlg dlg(RenderSizeDlg::Kind::Scale, 316, 245);
        dlg.Open();
        dlg.SetDlgItemText(ids::kRenderScale, typed);
        dlg.SendCommand(platform::IDOK);
        EXPECT_EQ(dlg.result() == platform::IDOK, accepted);
        EXPECT_EQ(prompts.messages.size(), accepted ? 0u : 1u);
        dlg.Close();
    }
}

// A render at the window's size is the window's picture, edge and all:
// the PNG decodes to the surface the window would save as BMP.
TEST(RenderToFile, AtTheWindowsSizeIsTheWindowsPicture) {
    testing_support::ScriptedPrompts prompts;
    testing_support::TempDir dir;
    escape::LargeRenderSpec job;
    job.fractal = escape::Fractal::Julia;
    job.view.offRe = -0.25;
    job.view.scaleRe = 0.004;
    job.view.scaleIm = -0.003;  // a mirrored, stretched view
    job.iter = 250;
    // With the edge the file must come out at 361 x 349, the size of the surface drawn below for
    // comparison.
    job.surfaceEdge = true;
    const fs::path name = fs::path(dir.path()) / "window.png";
    ASSERT_EQ(RenderViewToFile(name.string(), job), png::PngStatus::Ok);

    Bitmap surface(361, 349);
    platform::DC dc;
    // The bitmap has to be selected before the render, since RenderPicture draws through the DC.
    dc.SelectObject(&surface);
    platform::NoProgress quiet;
    (void)escape::RenderPicture(job.fractal, job.view, job.c, job.iter, 30, 40, 60, dc, quiet);
    int width = 0, height = 0;
    const std::vector<std::uint32_t> pixels = DecodedPixels(name, width, height);
    // Fatal, because a failed decode leaves 0 x 0 and there would be no pixels worth comparing.
    ASSERT_EQ(width, 361);
    ASSERT_EQ(height, 349);
    // All 361 * 349 = 125989 words are compared whole, so the top byte has to agree as well as the
    // colours.
    EXPECT_TRUE(pixels == std::vector<std::uint32_t>(surface.data(), surface.data() + 361 * 349));
    EXPECT_TRUE(prompts.messages.empty());
}

// Cancel in the progress window, mid-render: no file, no temporary file.
TEST(RenderToFile, CancelledFromItsWindowLeavesNothingBehind) {
    testing_support::ScriptedPrompts prompts;
    testing_support::TempDir dir;
    escape::LargeRenderSpec job;
    job.fractal = escape::Fractal::Julia;
    job.c = {-0.390541, -0.586788};
    // Inside the Siegel disk every pixel costs the whole count: hours.
    job.view.offRe = -0.37;
    job.view.offIm = -0.34;
    job.view.scaleRe = job.view.scaleIm = 0.0005;
    // Close to the largest 32-bit int, 2147483647, so the render cannot finish before the click.
    job.iter = 2000000000;
    job.width = job.height = 4096;
    bool clicked = false;
    // A std::function rather than a plain lambda, because it names itself to rearm the timer. It
    // captures locals by reference, which stay alive while RenderViewToFile runs.
    std::function<void()> clickCancel = [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->windowTitle() == "Rendering")
                for (auto* b : w->findChildren<QPushButton*>())
                    if (b->text() == "Cancel") {
                        QTest::mouseClick(b, Qt::LeftButton);
                        clicked = true;
                        // Returning here skips the rearming below, so the button is clicked once.
                        return;
                    }
        }
        // The progress window may not be up yet; look again in 20 ms.
        QTimer::singleShot(20, clickCancel);
    };
    // Armed before the call because RenderViewToFile returns only when the render has ended. The
    // timer fires when events are processed during it.
    QTimer::singleShot(0, clickCancel);
    const fs::path name = fs::path(dir.path()) / "big.png";
    EXPECT_EQ(RenderViewToFile(name.string(), job), png::PngStatus::Cancelled);
    // Shows that the cancelled status came from the button and not from some other way out.
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(fs::is_empty(dir.path())) << "something was left in the folder";
    EXPECT_TRUE(prompts.messages.empty());
}

// A deep view whose finer grid is past what the deep engine reaches: said
// so, and nothing is left in the folder.
TEST(RenderToFile, AGridTooDeepIsSaidSoAndLeavesNothingBehind) {
    testing_support::ScriptedPrompts prompts;
    testing_support::TempDir dir;
    // A scale of 2^-(2^23): past the reference orbit's most bits.
    const mpq_class tiny(mpz_class(1), mpz_class(1) << (1 << 23));
    // GMP expects fractions in lowest terms; -1/10 and 1 over a power of two already are, so
    // nothing needs canonicalizing.
    const escape::deep::Location deep(escape::deep::ExactView{mpq_class(-1, 10), mpq_class(0), tiny, tiny});
    // Without a deep location the render would not test the deep engine's limit at all.
    ASSERT_TRUE(deep.Deep());
    escape::LargeRenderSpec job;
    job.fractal = escape::Fractal::Mandelbrot;
    job.view = deep.view();
    // 720 x 696 is twice 360 x 348 each way, which makes the grid finer than the window's.
    job.width = 720;
    job.height = 696;
    job.tiles = escape::deep::DeepTiles(deep);
    const fs::path name = fs::path(dir.path()) / "deep.png";
    const png::PngStatus status = RenderViewToFile(name.string(), job);
    EXPECT_EQ(status, png::PngStatus::TooDeep);
    EXPECT_TRUE(fs::is_empty(dir.path())) << "something was left in the folder";
    // The message count below covers both calls: the render and this report together must show
    // exactly one message.
    ReportPng(status);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0], resources::messages::kPngTooDeep);
}

}  // namespace
