// The .bmp writer: header values over sizes and depths, the bytes of a
// small picture, and the message sequence of every failing step.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "export/SaveBMP.h"
#include "platform/gdi.h"
#include "tests/support/ScriptedPrompts.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t U16(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::uint32_t U32(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

Bytes HeaderBytes(const bmp::BitmapInfo& info) {
    const auto file = bmp::FileHeaderBytes(info.header());
    Bytes b(file.begin(), file.end());
    const Bytes record = bmp::InfoRecordBytes(info);
    b.insert(b.end(), record.begin(), record.end());
    return b;
}

BITMAP Description(int width, int height, int planes, int bitsPerPixel) {
    return BITMAP{0,
                  width,
                  height,
                  width * 4,
                  static_cast<std::uint16_t>(planes),
                  static_cast<std::uint16_t>(bitsPerPixel),
                  0};
}

// The header values the writer must put into the file, read back from the
// bytes at their offsets.
TEST(BmpHeader, FieldsOverSizesAndDepths) {
    struct Case {
        const char* what;
        int width, height, planes, bitsPerPixel;
        std::uint32_t sizeImage, clrUsed;
    };
    const std::vector<Case> cases = {
        {"Julius/Mandelbrot picture", 361, 349, 1, 32, 46 * 349 * 32, 0},
        {"Koch picture", 316, 245, 1, 32, 40 * 245 * 32, 0},
        {"depth 24", 361, 349, 1, 24, 46 * 349 * 24, 0},
        {"depth 8", 361, 349, 1, 8, 46 * 349 * 8, 256},
        {"15 bits, one plane: d = 16", 361, 349, 1, 15, 46 * 349 * 16, 65536},
        {"4 planes of 2 bits: d = 8", 361, 349, 4, 2, 46 * 349 * 8, 256},
        {"3 bits round up to 4", 5, 3, 1, 3, 1 * 3 * 4, 16},
        {"depth 1", 361, 349, 1, 1, 46 * 349 * 1, 2},
        {"odd small width", 5, 3, 1, 32, 1 * 3 * 32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bmp::BitmapInfo info(
            bmp::InfoHeaderFor(Description(c.width, c.height, c.planes, c.bitsPerPixel)));
        ASSERT_FALSE(info.empty());
        EXPECT_EQ(info.size(), 40 + 4 * std::size_t{c.clrUsed});
        const Bytes b = HeaderBytes(info);
        ASSERT_EQ(b.size(), 14 + 40 + 4 * std::size_t{c.clrUsed});
        const std::uint32_t offBits = 14 + 40 + 4 * c.clrUsed;

        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(U32(b, 2), offBits + c.sizeImage) << "bfSize";
        EXPECT_EQ(U16(b, 6), 0u) << "bfReserved1";
        EXPECT_EQ(U16(b, 8), 0u) << "bfReserved2";
        EXPECT_EQ(U32(b, 10), offBits) << "bfOffBits";
        EXPECT_EQ(U32(b, 14), 40u) << "biSize";
        EXPECT_EQ(U32(b, 18), static_cast<std::uint32_t>(c.width)) << "biWidth";
        EXPECT_EQ(U32(b, 22), static_cast<std::uint32_t>(c.height)) << "biHeight";
        EXPECT_EQ(U16(b, 26), static_cast<std::uint32_t>(c.planes)) << "biPlanes";
        EXPECT_EQ(U16(b, 28), static_cast<std::uint32_t>(c.bitsPerPixel))
            << "biBitCount, not rounded";
        EXPECT_EQ(U32(b, 30), 0u) << "biCompression";
        EXPECT_EQ(U32(b, 34), c.sizeImage) << "biSizeImage";
        EXPECT_EQ(U32(b, 38), 0u) << "biXPelsPerMeter";
        EXPECT_EQ(U32(b, 42), 0u) << "biYPelsPerMeter";
        EXPECT_EQ(U32(b, 46), c.clrUsed) << "biClrUsed";
        EXPECT_EQ(U32(b, 50), 0u) << "biClrImportant";
        for (std::size_t i = 54; i < b.size(); ++i)
            ASSERT_EQ(b[i], 0) << "an unfilled colour table";
    }
}

TEST(BmpHeader, ASizeBeyondTheFieldIsRefused) {
    const BITMAPINFOHEADER h = bmp::InfoHeaderFor(Description(100000, 100000, 1, 32));
    EXPECT_EQ(h.biSizeImage, bmp::kUnrepresentableSize);
    EXPECT_FALSE(bmp::PixelBufferSize(h).has_value());
    EXPECT_EQ(bmp::PixelBufferSize(bmp::InfoHeaderFor(Description(361, 349, 1, 32))),
              std::size_t{46 * 349 * 32});
}

// 5 x 3 with a distinct colour in every pixel (red and blue running
// opposite ways, each row its own green) so swapped channels, flipped rows
// and bad padding all show.
constexpr int kW = 5, kH = 3;
COLORREF FixtureColor(int x, int y) { return RGB(40 * x + 20, 100 * y + 10, 230 - 50 * x); }

Bitmap MakeFixture() {
    Bitmap b(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) b.row(y)[x] = Bitmap::toPixel(FixtureColor(x, y));
    return b;
}

TEST(EncodeBmp, PixelDataIsBottomUpBgrxThenZeros) {
    Bitmap bitmap = MakeFixture();
    DC dc;
    BmpSaver saver;
    testing_support::ScriptedPrompts prompts;
    bmp::BitmapInfo info = saver.MakeBitmapInfo(&bitmap);
    const Bytes file = bmp::EncodeBmp(info, &bitmap, dc);
    const std::size_t reserved = 1 * kH * 32;  // ((5 + 7) / 8) x 3 x 32
    ASSERT_EQ(file.size(), 54 + reserved);
    EXPECT_EQ(U32(file, 2), file.size());

    for (int k = 0; k < kH; ++k)
        for (int x = 0; x < kW; ++x) {
            const COLORREF c = FixtureColor(x, kH - 1 - k);
            const std::size_t at = 54 + k * kW * 4 + x * 4;
            SCOPED_TRACE(testing::Message() << "scan line " << k << " pixel " << x);
            EXPECT_EQ(file[at + 0], GetBValue(c));
            EXPECT_EQ(file[at + 1], GetGValue(c));
            EXPECT_EQ(file[at + 2], GetRValue(c));
            EXPECT_EQ(file[at + 3], 0);
        }
    for (std::size_t i = 54 + kW * kH * 4; i < file.size(); ++i)
        EXPECT_EQ(file[i], 0) << "after the last scan line";
    EXPECT_TRUE(prompts.messages.empty());
}

// Depth 1 reserves less than its padded scan lines at width 361; the
// conversion keeps to the reservation and the table gets its two colours.
TEST(EncodeBmp, DepthOneStaysInsideItsReservation) {
    Bitmap bitmap(361, 349);
    bitmap.fill(RGB(255, 255, 255));
    DC dc;
    bmp::BitmapInfo info(bmp::InfoHeaderFor(Description(361, 349, 1, 1)));
    const Bytes file = bmp::EncodeBmp(info, &bitmap, dc);
    ASSERT_EQ(file.size(), 54 + 8 + 46u * 349);
    EXPECT_EQ(U32(file, 10), 62u);
    EXPECT_EQ(U32(file, 54), 0u);           // black
    EXPECT_EQ(U32(file, 58), 0x00FFFFFFu);  // white
    EXPECT_EQ(file[62], 0xFF);
    EXPECT_EQ(file[62 + 45], 0x80);  // 361 = 45 bytes and one bit
}

class WriteBmpFileTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quorbin-bmp-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static Bytes Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir_;
    Bitmap bitmap_ = MakeFixture();
    DC dc_;
    testing_support::ScriptedPrompts prompts_;
};

TEST_F(WriteBmpFileTest, WritesExactlyTheEncodedBytes) {
    BmpSaver saver;
    bmp::BitmapInfo info = saver.MakeBitmapInfo(&bitmap_);
    const fs::path path = dir_ / "pic.bmp";
    saver.WriteBmpFile(path.c_str(), info, &bitmap_, dc_);
    EXPECT_TRUE(prompts_.messages.empty());
    EXPECT_EQ(Read(path), bmp::EncodeBmp(info, &bitmap_, dc_));
}

// Each failing step names itself and the sequence goes on; afterwards a
// save works as if nothing had happened.
TEST_F(WriteBmpFileTest, EachFailingStepNamesItself) {
    using Strings = std::vector<std::string>;
    struct Case {
        const char* what;
        std::string path;
        enum { Good, Undescribable, Absurd, OtherWidth } record;
        Strings messages;
    };
    const bool haveFull = fs::exists("/dev/full");
    std::vector<Case> cases = {
        {"a missing directory",
         (dir_ / "missing" / "pic.bmp").string(),
         Case::Good,
         {"CreateFile", "WriteFile", "WriteFile", "WriteFile", "CloseHandle"}},
        {"a directory",
         dir_.string(),
         Case::Good,
         {"CreateFile", "WriteFile", "WriteFile", "WriteFile", "CloseHandle"}},
        {"a bitmap with no description",
         (dir_ / "none.bmp").string(),
         Case::Undescribable,
         {"Info misatke..", "GlobalAlloc", "GetDIBits", "WriteFile", "WriteFile", "WriteFile"}},
        {"a size no buffer can have",
         (dir_ / "absurd.bmp").string(),
         Case::Absurd,
         {"GlobalAlloc", "GetDIBits", "WriteFile"}},
        {"a record for another bitmap",
         (dir_ / "other.bmp").string(),
         Case::OtherWidth,
         {"GetDIBits"}},
    };
    if (haveFull)
        cases.push_back(
            {"a full disk", "/dev/full", Case::Good, {"WriteFile", "WriteFile", "WriteFile"}});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        prompts_.messages.clear();
        BmpSaver saver;
        bmp::BitmapInfo info;
        switch (c.record) {
            case Case::Good: info = saver.MakeBitmapInfo(&bitmap_); break;
            case Case::Undescribable: info = saver.MakeBitmapInfo(nullptr); break;
            case Case::Absurd:
                info = bmp::BitmapInfo(bmp::InfoHeaderFor(Description(100000, 100000, 1, 32)));
                break;
            case Case::OtherWidth:
                info = bmp::BitmapInfo(bmp::InfoHeaderFor(Description(kW + 1, kH, 1, 32)));
                break;
        }
        saver.WriteBmpFile(c.path.c_str(), info, &bitmap_, dc_);
        EXPECT_EQ(prompts_.messages, c.messages);

        prompts_.messages.clear();
        const fs::path later = dir_ / "later.bmp";
        BmpSaver again;
        bmp::BitmapInfo good = again.MakeBitmapInfo(&bitmap_);
        again.WriteBmpFile(later.c_str(), good, &bitmap_, dc_);
        EXPECT_TRUE(prompts_.messages.empty());
        EXPECT_EQ(Read(later), bmp::EncodeBmp(good, &bitmap_, dc_));
        fs::remove(later);
    }
    EXPECT_TRUE(fs::is_directory(dir_));
    if (!haveFull) GTEST_SKIP() << "no /dev/full here: the full-disk row was left out";
}

}  // namespace
