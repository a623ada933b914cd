// The PNG writer: what it encodes decodes, through libpng's own reader, to
// the very pixels it was given; a render saved as PNG is the window's BMP
// picture at the window's size; a save that stops leaves the folder as it
// was.
#include "export/SavePNG.h"

#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "escape/Render.h"
#include "export/SaveBMP.h"
#include "platform/gdi.h"
#include "platform/progress.h"

namespace png {
namespace {

namespace fs = std::filesystem;
using platform::Bitmap;
using platform::RGB;

// A decoded picture: its size and its pixels as stored words, 0xFFRRGGBB.
struct Decoded {
    // Size and pixels are filled in only after a complete decode, so a failed one shows as 0 x 0
    // with no pixels, though rgb8 may already be set.
    int width = 0, height = 0;
    bool rgb8 = false;  // 8-bit RGB without alpha, as written
    std::vector<std::uint32_t> pixels;
};

// libpng's simplified reader, with nothing of the writer's code.
Decoded Decode(const std::vector<std::uint8_t>& file) {
    Decoded d;
    png_image image{};
    // libpng refuses the image unless the version is set before the first call; the other fields
    // must start as zeros.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return d;
    // The begin call stores the file's own format here. It has to be read now, because the next
    // line overwrites the field with the format wanted for the output.
    d.rgb8 = image.format == PNG_FORMAT_RGB;
    image.format = PNG_FORMAT_BGRA;  // an opaque picture gets alpha 0xFF: the stored word
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(image.width) * image.height);
    // Stride 0 means tightly packed rows, which fits the vector of width x height words. No
    // background is needed since alpha is kept. libpng releases its own state whether this
    // succeeds or fails.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return d;
    d.width = static_cast<int>(image.width);
    d.height = static_cast<int>(image.height);
    d.pixels = std::move(pixels);
    return d;
}

// A file that cannot be opened reads as empty, which Decode then turns into an empty picture
// rather than a crash.
std::vector<std::uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Relies on the bitmap's rows lying one after another without padding: a 6 x 5 picture is exactly
// 30 words from data().
std::vector<std::uint32_t> Words(const Bitmap& b) { return {b.data(), b.data() + b.width() * b.height()}; }

// Lopsided fixtures, so that swapped channels, flipped rows and a lost
// column show.
Bitmap Letter() {  // a 6 x 5 "F" in three colours on a fourth
    Bitmap b(6, 5);
    b.Fill(RGB(250, 240, 230));
    // The order of the strokes matters: the two bars below overwrite the stem at rows 0 and 2, so
    // red stays only in rows 1, 3 and 4. Columns 0 and 5 keep the background.
    for (int y = 0; y < 5; ++y) b.Row(y)[1] = Bitmap::ToPixel(RGB(255, 0, 0));
    for (int x = 1; x < 5; ++x) b.Row(0)[x] = Bitmap::ToPixel(RGB(0, 0, 255));
    for (int x = 1; x < 4; ++x) b.Row(2)[x] = Bitmap::ToPixel(RGB(0, 128, 1));
    return b;
}

Bitmap Noise(int width, int height, unsigned seed) {
    Bitmap b(width, height);
    // The standard fixes this generator's sequence, so a seed gives the same picture on every run
    // and a failure can be repeated.
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) b.Row(y)[x] = Bitmap::ToPixel(random() & 0xFFFFFF);
    return b;
}

TEST(PngEncoder, DecodesToTheSamePixels) {
    // Besides the letter and a single pixel, the sizes cover a large picture, a narrow tall one
    // and a wide flat one, each noise picture with its own seed.
    const Bitmap cases[] = {Letter(), Bitmap(1, 1), Noise(361, 349, 1), Noise(3, 1000, 2), Noise(1000, 2, 3)};
    for (const Bitmap& b : cases) {
        const Decoded d = Decode(EncodePng(b));
        EXPECT_TRUE(d.rgb8) << b.width() << " x " << b.height();
        EXPECT_EQ(d.width, b.width());
        EXPECT_EQ(d.height, b.height());
        EXPECT_EQ(d.pixels, Words(b)) << b.width() << " x " << b.height();
    }
}

TEST(PngEncoder, RowsMayComeInAnyBandsAndStrides) {
    const Bitmap b = Noise(37, 20, 4);
    // The same rows from a wider store, in bands of 1, 7 and 12 rows.
    const std::size_t stride = 50;
    // Columns 37 to 49 of each stored row keep this filler. An encoder that ignored the stride or
    // read past the width would carry it into the decoded picture.
    std::vector<std::uint32_t> wide(stride * 20, 0x12345678u);
    for (int y = 0; y < 20; ++y) std::copy(b.Row(y), b.Row(y) + 37, wide.begin() + static_cast<std::ptrdiff_t>(y * stride));
    MemoryOutput out;
    Encoder encoder(out);
    ASSERT_EQ(encoder.Begin(37, 20), PngStatus::Ok);
    int row = 0;
    // The bands add up to the 20 rows announced to Begin. They start at rows 0, 1 and 8, that is
    // at words 0, 50 and 400 of the wide store.
    for (int band : {1, 7, 12}) {
        ASSERT_EQ(encoder.Rows(wide.data() + row * stride, stride, band), PngStatus::Ok);
        row += band;
    }
    ASSERT_EQ(encoder.Finish(), PngStatus::Ok);
    EXPECT_EQ(Decode(out.bytes).pixels, Words(b));
}

TEST(PngEncoder, RefusesWhatIsNoPicture) {
    // One row of 10 words is enough for all cases: only the two of width 10 get past Begin, and
    // they send this same row again and again.
    const std::vector<std::uint32_t> row(10, 0);
    struct Case {
        const char* name;
        int width, height;
        int rows;       // sent before Finish
        PngStatus end;  // what the last call says
    };
    const Case cases[] = {
        {"NoWidth", 0, 5, 0, PngStatus::BadSize},
        {"NoHeight", 5, 0, 0, PngStatus::BadSize},
        {"TooWide", escape::kMaxRenderSide + 2, 1, 0, PngStatus::BadSize},
        {"RowsMissing", 10, 3, 2, PngStatus::EncoderFailed},
        {"RowsBeyondTheEnd", 10, 3, 4, PngStatus::EncoderFailed},
    };
    for (const Case& c : cases) {
        MemoryOutput out;
        Encoder encoder(out);
        PngStatus status = encoder.Begin(c.width, c.height);
        // Stops at the first failure, so status holds the earliest one. With RowsMissing both rows
        // are taken and it is left to Finish to notice that the third never came.
        for (int r = 0; r < c.rows && status == PngStatus::Ok; ++r) status = encoder.Rows(row.data(), 10, 1);
        if (status == PngStatus::Ok) status = encoder.Finish();
        EXPECT_EQ(status, c.end) << c.name;
        // For the BadSize cases this is the first call to Finish, so the encoder itself must
        // remember that Begin failed.
        EXPECT_EQ(encoder.Finish(), c.end) << c.name << ": a failed encoder stays failed";
    }
    EXPECT_TRUE(EncodePng(Bitmap(0, 0)).empty());
}

// Takes `room` bytes, then refuses.
class ShortOutput final : public Output {
public:
    explicit ShortOutput(std::size_t room) : room_(room) {}
    // A piece is taken whole or not at all, and a refusal leaves room_ unchanged: with 100 bytes
    // of room, 60 are taken, then 50 refused, yet 40 more would still be taken. The output
    // therefore doesn't stay failed by itself; the encoder has to stop.
    bool Put(const std::uint8_t*, std::size_t size) override {
        ++puts;
        if (size > room_) return false;
        room_ -= size;
        return true;
    }
    // Counts refused calls too, so even one attempt after the failure changes it.
    int puts = 0;

private:
    std::size_t room_;
};

TEST(PngEncoder, AnOutputThatRefusesFailsTheWriteAndTakesNoMore) {
    const Bitmap b = Noise(300, 300, 5);  // far more than the room, whatever the compression
    for (std::size_t room : {0u, 100u, 50000u}) {
        ShortOutput out(room);
        Encoder encoder(out);
        // The refusal may surface in any of the three calls, depending on how much the encoder
        // holds back, so the test fixes only the final status.
        PngStatus status = encoder.Begin(300, 300);
        if (status == PngStatus::Ok) status = encoder.Rows(b.data(), 300, 300);
        if (status == PngStatus::Ok) status = encoder.Finish();
        EXPECT_EQ(status, PngStatus::WriteFailed) << room;
        const int puts = out.puts;
        // This row would also be one too many, but the first failure must win over EncoderFailed.
        EXPECT_EQ(encoder.Rows(b.data(), 300, 1), PngStatus::WriteFailed);
        EXPECT_EQ(out.puts, puts) << "nothing is sent after the failure";
    }
}

// --- Files ---------------------------------------------------------------------------

class PngFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        dir = fs::temp_directory_path() / ("quorbin-png-" + std::to_string(seed()));
        // False when the directory already exists, so a test never starts in a folder with someone
        // else's files.
        ASSERT_TRUE(fs::create_directory(dir));
    }
    void TearDown() override {
        // The error_code overload reports a failed clean-up without throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    std::string Path(const std::string& name) const { return (dir / name).string(); }

    std::vector<std::string> List() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        // Directory order is unspecified; sorting lets the tests compare against fixed lists.
        // Subfolders are listed as well.
        std::sort(names.begin(), names.end());
        return names;
    }

    void Put(const std::string& name, const std::string& text) const {
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the caller goes on.
        std::ofstream(dir / name, std::ios::binary) << text;
    }

    std::string Text(const std::string& name) const {
        const std::vector<std::uint8_t> b = ReadFile(dir / name);
        return {b.begin(), b.end()};
    }

    fs::path dir;
};

TEST_F(PngFiles, SavesABitmapUnderTheNameAsGivenReplacingAnOldFile) {
    // Noise does not compress: the file goes out in several writes.
    const Bitmap noise = Noise(361, 349, 6);
    ASSERT_EQ(SavePng(Path("new").c_str(), noise), PngStatus::Ok);
    Put("old.png", "yesterday's picture");
    ASSERT_EQ(SavePng(Path("old.png").c_str(), Letter()), PngStatus::Ok);
    EXPECT_EQ(List(), (std::vector<std::string>{"new", "old.png"})) << "no extension added, no file left over";
    EXPECT_EQ(Decode(ReadFile(dir / "new")).pixels, Words(noise));
    EXPECT_EQ(Decode(ReadFile(dir / "old.png")).pixels, Words(Letter()));
}

TEST_F(PngFiles, ANameThatCannotBeCreatedIsReportedAndNothingAppears) {
    fs::create_directory(dir / "folder");
    EXPECT_EQ(SavePng(Path("missing/pic.png").c_str(), Letter()), PngStatus::CreateFailed);
    EXPECT_EQ(SavePng(Path("folder").c_str(), Letter()), PngStatus::CreateFailed);
    // The folder is writable here, so only the size can be the reason; the list below shows that
    // no empty file was left under the name.
    EXPECT_EQ(SavePng(Path("empty.png").c_str(), Bitmap(0, 3)), PngStatus::BadSize);
    EXPECT_EQ(List(), std::vector<std::string>{"folder"});
}

// The window's own picture, drawn by the window's renderer, as its BMP
// file holds it: 361 x 349, bottom-up B, G, R, 0.
struct WindowBmp {
    // Holds the whole file, headers included; offset says where the pixels begin.
    std::vector<std::uint8_t> pixelData;
    std::size_t offset = 0;
};

WindowBmp WindowPictureAsBmp(escape::Fractal fractal, const escape::View& view, std::int32_t iter) {
    Bitmap surface(361, 349);
    platform::DC dc(surface);
    platform::NoProgress quiet;
    // The pair {0.4, 0.4} and the numbers 30, 40, 60 have no counterpart set in the job this is
    // compared with, so wherever they affect the picture they must agree with that job's defaults.
    escape::RenderPicture(fractal, view, {0.4, 0.4}, iter, 30, 40, 60, dc, quiet);
    BmpSaver saver;
    bmp::BitmapInfo info = saver.MakeBitmapInfo(&surface);
    WindowBmp w;
    w.pixelData = bmp::EncodeBmp(info, &surface, dc);
    // A 32-bit picture has no colour table, so the pixels follow the two headers directly.
    w.offset = bmp::kFileHeaderSize + bmp::kInfoHeaderSize;
    return w;
}

TEST_F(PngFiles, TheWindowSizeRenderIsTheWindowsBmpPicture) {
    escape::View zoomed;
    zoomed.offRe = -0.74364;
    zoomed.offIm = 0.13182;
    zoomed.scaleRe = 2e-5;
    zoomed.scaleIm = -3e-5;
    for (const escape::View& view : {escape::View{}, zoomed}) {
        const WindowBmp bmpFile = WindowPictureAsBmp(escape::Fractal::Mandelbrot, view, 500);
        ASSERT_FALSE(bmpFile.pixelData.empty());
        escape::LargeRenderSpec job;
        job.fractal = escape::Fractal::Mandelbrot;
        job.view = view;
        job.iter = 500;
        // Adds one column and one row to the job's size, as the Pillow test shows with 1001 x 643
        // becoming 1002 x 644. Width and height stay at their defaults here, which must therefore
        // lead to 361 x 349.
        job.surfaceEdge = true;
        ASSERT_EQ(SaveRenderPng(Path("window.png").c_str(), job), PngStatus::Ok);
        const Decoded d = Decode(ReadFile(dir / "window.png"));
        ASSERT_EQ(d.width, 361);
        ASSERT_EQ(d.height, 349);
        int differing = 0;
        for (int y = 0; y < 349; ++y)
            for (int x = 0; x < 361; ++x) {
                // BMP rows run bottom-up: the top row, y = 0, is stored last, 348 x 1444 bytes
                // after the offset. At 4 bytes a pixel no row needs padding.
                const std::uint8_t* bgr = &bmpFile.pixelData[bmpFile.offset + (348 - y) * 361 * 4 + x * 4];
                // The fourth BMP byte is 0, while decoded words carry alpha 0xFF, so the alpha is
                // put in by hand.
                const std::uint32_t want = 0xFF000000u | bgr[2] << 16 | bgr[1] << 8 | bgr[0];
                differing += d.pixels[static_cast<std::size_t>(y) * 361 + x] != want;
            }
        EXPECT_EQ(differing, 0);
    }
}

TEST_F(PngFiles, ARenderStreamsIntoTheFile) {
    escape::LargeRenderSpec job;
    job.fractal = escape::Fractal::Julia;
    job.width = 1500;
    job.height = 800;
    // The same render, collected whole in memory.
    class Whole final : public escape::BandSink {
    public:
        bool Begin(int w, int h) override {
            // Begin must come before the first band: Rows takes its column count and its target
            // rows from this bitmap.
            bitmap = Bitmap(w, h);
            return true;
        }
        // Each band is placed by its first row, and only the picture's width is copied from each
        // stride.
        bool Rows(int first, int rows, const std::uint32_t* pixels, std::size_t stride) override {
            for (int r = 0; r < rows; ++r)
                std::copy(pixels + r * stride, pixels + r * stride + bitmap.width(), bitmap.Row(first + r));
            return true;
        }
        Bitmap bitmap{0, 0};
    } whole;
    ASSERT_EQ(escape::RenderLarge(job, whole), escape::RenderStatus::Ok);
    ASSERT_EQ(SaveRenderPng(Path("julia.png").c_str(), job), PngStatus::Ok);
    EXPECT_EQ(Decode(ReadFile(dir / "julia.png")).pixels, Words(whole.bitmap));
    EXPECT_EQ(List(), std::vector<std::string>{"julia.png"});
}

TEST_F(PngFiles, ACancelledOrRefusedRenderLeavesTheFolderAsItWas) {
    Put("old.png", "yesterday's picture");
    escape::LargeRenderSpec job;
    job.width = 3000;
    job.height = 3000;
    // Atomic because the progress callback sets it while the render, which may use several
    // threads, reads it.
    std::atomic<bool> cancel{false};
    escape::RenderControl control;
    control.cancel = &cancel;
    control.progress = [&](const escape::RenderProgress& p) {
        if (p.fraction > 0.3) cancel = true;
    };
    for (const char* name : {"old.png", "new.png"}) {
        // Without the reset the second pass would start already cancelled and never stop in the
        // middle of a render.
        cancel = false;
        EXPECT_EQ(SaveRenderPng(Path(name).c_str(), job, control), PngStatus::Cancelled) << name;
        EXPECT_EQ(List(), std::vector<std::string>{"old.png"}) << "no file, no temporary file";
        EXPECT_EQ(Text("old.png"), "yesterday's picture");
    }
    job.width = 0;
    // cancel is still set, but this call and the next pass no control, so their results come from
    // the size and the missing folder alone.
    EXPECT_EQ(SaveRenderPng(Path("old.png").c_str(), job), PngStatus::BadSize);
    EXPECT_EQ(SaveRenderPng(Path("missing/new.png").c_str(), escape::LargeRenderSpec{}), PngStatus::CreateFailed);
    EXPECT_EQ(List(), std::vector<std::string>{"old.png"});
    EXPECT_EQ(Text("old.png"), "yesterday's picture");
}

}  // namespace
}  // namespace png
