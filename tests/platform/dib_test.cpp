// Bitmap description and the DIB conversion: row order, padding, depths,
// the colour tables, and never a byte past either buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "platform/gdi.h"
#include "tests/support/TestNames.h"

using namespace platform;

namespace {

using testing_support::RowName;

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// 5 x 3, lopsided: the top row is marked with white and ends in blue, the
// left column is red, one green pixel in the middle. Every colour is in
// every palette, so each depth but 1 must give it back exactly.
constexpr int kW = 5, kH = 3;
constexpr COLORREF kFixture[kH][kW] = {
    {kRed, kWhite, kWhite, kWhite, kBlue},
    {kRed, kBlack, kGreen, kBlack, kBlack},
    {kRed, kBlack, kBlack, kBlack, kBlack},
};

Bitmap MakeFixture() {
    Bitmap b(kW, kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) b.Row(y)[x] = Bitmap::ToPixel(kFixture[y][x]);
    return b;
}

BITMAPINFOHEADER Header(int width, int height, int bitCount) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<std::uint16_t>(bitCount);
    h.biCompression = BI_RGB;
    return h;
}

// An info record of the right size followed by guard bytes.
struct Info {
    explicit Info(const BITMAPINFOHEADER& h, std::size_t tableEntries)
        : size(sizeof h + 4 * tableEntries), bytes(size + kGuard, kGuardByte) {
        std::memcpy(bytes.data(), &h, sizeof h);
    }
    RGBQUAD Entry(std::size_t i) const {
        RGBQUAD q;
        std::memcpy(&q, bytes.data() + sizeof(BITMAPINFOHEADER) + 4 * i, sizeof q);
        return q;
    }
    bool GuardIntact() const {
        for (std::size_t i = size; i < bytes.size(); ++i)
            if (bytes[i] != kGuardByte) return false;
        return true;
    }
    static constexpr std::size_t kGuard = 16;
    static constexpr std::uint8_t kGuardByte = 0xA5;
    std::size_t size;
    std::vector<std::uint8_t> bytes;
};

// Reads pixel (x, y) of the picture (y from the top) back out of a
// bottom-up DIB, the way a reader of the file would.
COLORREF Decode(const std::vector<std::uint8_t>& bits, const Info& info, int bitCount, int x,
                int y) {
    const std::size_t stride = (static_cast<std::size_t>(kW) * bitCount + 31) / 32 * 4;
    const std::uint8_t* row = bits.data() + static_cast<std::size_t>(kH - 1 - y) * stride;
    auto fromTable = [&](unsigned index) {
        const RGBQUAD q = info.Entry(index);
        return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
    };
    switch (bitCount) {
        case 32:
        case 24: {
            const std::uint8_t* p = row + x * (bitCount / 8);
            return RGB(p[2], p[1], p[0]);
        }
        case 16: {
            const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
            return RGB(((v >> 10) & 31) << 3, ((v >> 5) & 31) << 3, (v & 31) << 3);
        }
        case 8: return fromTable(row[x]);
        case 4: return fromTable(x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15);
        case 1: return fromTable((row[x / 8] >> (7 - x % 8)) & 1);
    }
    return CLR_INVALID;
}

COLORREF Expected(int bitCount, COLORREF c) {
    if (bitCount == 16)  // five bits a channel
        return RGB(GetRValue(c) & 0xF8, GetGValue(c) & 0xF8, GetBValue(c) & 0xF8);
    if (bitCount == 1)  // only white is nearer to white than to black here
        return c == kWhite ? kWhite : kBlack;
    return c;
}

TEST(GetObjectA, DescribesTheBitmapIn24Bytes) {
    Bitmap b(361, 349);
    BITMAP d;
    std::memset(&d, 0x5A, sizeof d);
    ASSERT_EQ(GetObjectA(&b, sizeof d, &d), 24);
    EXPECT_EQ(d.bmType, 0);
    EXPECT_EQ(d.bmWidth, 361);
    EXPECT_EQ(d.bmHeight, 349);
    EXPECT_EQ(d.bmWidthBytes, 361 * 4);
    EXPECT_EQ(d.bmPlanes, 1);
    EXPECT_EQ(d.bmBitsPixel, 32);
    EXPECT_EQ(d.bmBits, 0u);

    EXPECT_EQ(GetObjectA(nullptr, sizeof d, &d), 0);
    EXPECT_EQ(GetObjectA(&b, sizeof d, nullptr), 0);
    std::uint8_t small[24];
    std::memset(small, 0x5A, sizeof small);
    EXPECT_EQ(GetObjectA(&b, 23, small), 0);
    for (std::uint8_t byte : small) EXPECT_EQ(byte, 0x5A);  // nothing written
}

struct StrideCase {
    const char* name;
    int width, bitCount;
    std::size_t stride;
};

class DibStrideCases : public testing::TestWithParam<StrideCase> {};

TEST_P(DibStrideCases, PadsEachScanLineToFourBytes) {
    EXPECT_EQ(DibStride(GetParam().width, GetParam().bitCount), GetParam().stride);
}

INSTANTIATE_TEST_SUITE_P(Widths, DibStrideCases,
                         testing::Values(StrideCase{"w5_1bpp", 5, 1, 4}, StrideCase{"w361_1bpp", 361, 1, 48},
                                         StrideCase{"w33_1bpp", 33, 1, 8}, StrideCase{"w5_4bpp", 5, 4, 4},
                                         StrideCase{"w9_4bpp", 9, 4, 8}, StrideCase{"w5_8bpp", 5, 8, 8},
                                         StrideCase{"w5_16bpp", 5, 16, 12}, StrideCase{"w5_24bpp", 5, 24, 16},
                                         StrideCase{"w361_24bpp", 361, 24, 1084},
                                         StrideCase{"w5_32bpp", 5, 32, 20}, StrideCase{"w0_32bpp", 0, 32, 0}),
                         RowName());

std::string DepthName(const testing::TestParamInfo<int>& info) {
    return std::to_string(info.param) + "bpp";
}

// Every depth: rows bottom-up, pixels where they belong, padding zero, the
// colour table filled, nothing written past either buffer.
class EveryDepth : public testing::TestWithParam<int> {};

TEST_P(EveryDepth, ConvertsBottomUpWithPadding) {
    Bitmap bitmap = MakeFixture();
    DC dc;
    const int bitCount = GetParam();
    const std::size_t entries = bitCount <= 8 ? std::size_t{1} << bitCount : 0;
    Info info(Header(kW, kH, bitCount), entries);
    const std::size_t stride = DibStride(kW, bitCount);
    const std::size_t size = stride * kH;
    std::vector<std::uint8_t> bits(size + 16, 0xEE);

    ASSERT_EQ(GetDIBits(dc, &bitmap, 0, kH, bits.data(), size, info.bytes.data(), info.size,
                        DIB_RGB_COLORS),
              kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            EXPECT_EQ(Decode(bits, info, bitCount, x, y), Expected(bitCount, kFixture[y][x]));
        }
    const std::size_t used = (static_cast<std::size_t>(kW) * bitCount + 7) / 8;
    for (int k = 0; k < kH; ++k)
        for (std::size_t i = used; i < stride; ++i)
            EXPECT_EQ(bits[k * stride + i], 0) << "padding of scan line " << k;
    for (std::size_t i = size; i < bits.size(); ++i)
        ASSERT_EQ(bits[i], 0xEE) << "past the buffer";
    EXPECT_TRUE(info.GuardIntact());
    if (bitCount == 32) {
        for (int k = 0; k < kH; ++k)
            for (int x = 0; x < kW; ++x) EXPECT_EQ(bits[k * stride + 4 * x + 3], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(GetDIBits, EveryDepth, testing::Values(1, 4, 8, 16, 24, 32), DepthName);

// The same facts as literal bytes, for the depths a reader is most likely
// to get wrong: 24 (three bytes and a pad) and 1 (most significant bit first).
TEST(GetDIBits, LiteralScanLinesAt24Bits) {
    Bitmap bitmap = MakeFixture();
    DC dc;
    Info info(Header(kW, kH, 24), 0);
    std::vector<std::uint8_t> bits(16 * kH);
    ASSERT_EQ(GetDIBits(dc, &bitmap, 0, kH, bits.data(), bits.size(), info.bytes.data(),
                        info.size, DIB_RGB_COLORS),
              kH);
    // First scan line is the bottom row: red, then four blacks, one pad byte.
    const std::vector<std::uint8_t> bottom = {0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Last is the top row: red, white, white, white, blue (B, G, R order).
    const std::vector<std::uint8_t> top = {0,   0,   255, 255, 255, 255, 255, 255,
                                           255, 255, 255, 255, 255, 0,   0,   0};
    EXPECT_EQ(std::vector<std::uint8_t>(bits.begin(), bits.begin() + 16), bottom);
    EXPECT_EQ(std::vector<std::uint8_t>(bits.begin() + 32, bits.end()), top);
}

TEST(GetDIBits, LiteralScanLinesAt1Bit) {
    Bitmap bitmap = MakeFixture();
    DC dc;
    Info info(Header(kW, kH, 1), 2);
    std::vector<std::uint8_t> bits(4 * kH);
    ASSERT_EQ(GetDIBits(dc, &bitmap, 0, kH, bits.data(), bits.size(), info.bytes.data(),
                        info.size, DIB_RGB_COLORS),
              kH);
    // Only the top row has white: pixels 1-3, i.e. 0b0111'0000.
    EXPECT_EQ(bits, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0x70, 0, 0, 0}));
    EXPECT_EQ(info.Entry(0).rgbRed, 0);
    EXPECT_EQ(info.Entry(1).rgbRed, 255);
    EXPECT_EQ(info.Entry(1).rgbBlue, 255);
}

// Any colour maps to the nearest entry of the table it writes.
class IndexedDepth : public testing::TestWithParam<int> {};

TEST_P(IndexedDepth, PicksTheNearestTableEntry) {
    constexpr int kSide = 16;
    Bitmap bitmap(kSide, kSide);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> channel(0, 255);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            int r = channel(random), g = channel(random), b = channel(random);
            if (y == 0) g = b = r;  // greys too
            bitmap.Row(y)[x] = Bitmap::ToPixel(RGB(r, g, b));
        }
    DC dc;
    const int bitCount = GetParam();
    const std::size_t entries = std::size_t{1} << bitCount;
    Info info(Header(kSide, kSide, bitCount), entries);
    const std::size_t stride = DibStride(kSide, bitCount);
    std::vector<std::uint8_t> bits(stride * kSide);
    ASSERT_EQ(GetDIBits(dc, &bitmap, 0, kSide, bits.data(), bits.size(), info.bytes.data(),
                        info.size, DIB_RGB_COLORS),
              kSide);
    auto distance = [](COLORREF c, const RGBQUAD& q) {
        const int dr = GetRValue(c) - q.rgbRed, dg = GetGValue(c) - q.rgbGreen,
                  db = GetBValue(c) - q.rgbBlue;
        return dr * dr + dg * dg + db * db;
    };
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const COLORREF c = Bitmap::ToColor(bitmap.Row(y)[x]);
            const std::uint8_t* row = bits.data() + (kSide - 1 - y) * stride;
            unsigned index = bitCount == 8   ? row[x]
                             : bitCount == 4 ? (x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15)
                                             : (row[x / 8] >> (7 - x % 8)) & 1;
            int best = 1 << 30;
            for (std::size_t i = 0; i < entries; ++i)
                best = std::min(best, distance(c, info.Entry(i)));
            EXPECT_EQ(distance(c, info.Entry(index)), best) << "pixel " << x << "," << y;
            EXPECT_EQ(info.Entry(index).rgbReserved, 0);
        }
}

INSTANTIATE_TEST_SUITE_P(GetDIBits, IndexedDepth, testing::Values(1, 4, 8), DepthName);

// Rows that do not fit whole are left out and nothing is written past the
// buffer: depth 1 at the window's width with the size the writer reserves.
TEST(GetDIBits, NeverWritesPastTheBuffer) {
    constexpr int kWidth = 361, kHeight = 349;
    Bitmap bitmap(kWidth, kHeight);
    bitmap.Fill(kWhite);
    DC dc;
    Info info(Header(kWidth, kHeight, 1), 2);
    const std::size_t reserved = 46 * kHeight;  // 48 needed a row
    std::vector<std::uint8_t> bits(reserved + 64, 0xCD);
    const int lines = GetDIBits(dc, &bitmap, 0, kHeight, bits.data(), reserved, info.bytes.data(),
                                info.size, DIB_RGB_COLORS);
    EXPECT_EQ(lines, static_cast<int>(reserved / 48));
    // The converted lines are white with zero padding (361 = 45 bytes + 1 bit).
    EXPECT_EQ(bits[0], 0xFF);
    EXPECT_EQ(bits[45], 0x80);
    EXPECT_EQ(bits[46], 0);
    for (std::size_t i = static_cast<std::size_t>(lines) * 48; i < bits.size(); ++i)
        ASSERT_EQ(bits[i], 0xCD) << "byte " << i << " after the last whole scan line";
    EXPECT_TRUE(info.GuardIntact());
}

TEST(GetDIBits, ClipsRequestedLinesToTheBitmap) {
    Bitmap bitmap = MakeFixture();
    DC dc;
    Info info(Header(kW, kH, 32), 0);
    std::vector<std::uint8_t> bits(20 * kH, 0xEE);
    // Scan lines 1 and 2 are picture rows 1 and 0.
    ASSERT_EQ(GetDIBits(dc, &bitmap, 1, 100, bits.data(), bits.size(), info.bytes.data(), info.size,
                        DIB_RGB_COLORS),
              2);
    EXPECT_EQ(bits[4 * 2 + 1], 255);       // row 1 has green at x = 2
    EXPECT_EQ(bits[20 + 4 * 4 + 0], 255);  // row 0 ends in blue
    EXPECT_EQ(bits[40], 0xEE);             // the third line was never asked for
    EXPECT_EQ(GetDIBits(dc, &bitmap, 3, 1, bits.data(), bits.size(), info.bytes.data(), info.size,
                        DIB_RGB_COLORS),
              0);
}

TEST(GetDIBits, NegativeHeightGivesTopDownRows) {
    Bitmap bitmap = MakeFixture();
    DC dc;
    Info info(Header(kW, -kH, 24), 0);
    std::vector<std::uint8_t> bits(16 * kH);
    ASSERT_EQ(GetDIBits(dc, &bitmap, 0, kH, bits.data(), bits.size(), info.bytes.data(), info.size,
                        DIB_RGB_COLORS),
              kH);
    EXPECT_EQ(bits[3 * 4 + 0], 255);  // the first line is the top row: blue at x = 4
}

struct RefusalCase {
    const char* name;
    BITMAPINFOHEADER header;
    std::size_t infoSize;
    bool nullBitmap = false, nullBits = false, nullInfo = false;
    unsigned usage = DIB_RGB_COLORS;
};

BITMAPINFOHEADER WithCompression(BITMAPINFOHEADER h) {
    h.biCompression = 3;
    return h;
}
BITMAPINFOHEADER WithPlanes(BITMAPINFOHEADER h) {
    h.biPlanes = 2;
    return h;
}
BITMAPINFOHEADER WithSize(BITMAPINFOHEADER h) {
    h.biSize = 12;
    return h;
}

// Each refusal returns 0 and writes into neither buffer.
class Refusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, ReturnsZeroAndWritesNothing) {
    const RefusalCase& c = GetParam();
    Bitmap bitmap = MakeFixture();
    DC dc;
    std::vector<std::uint8_t> info(c.infoSize + 16, 0x77);
    std::memcpy(info.data(), &c.header, sizeof c.header);
    std::vector<std::uint8_t> bits(4096, 0x77);
    EXPECT_EQ(GetDIBits(dc, c.nullBitmap ? nullptr : &bitmap, 0, kH, c.nullBits ? nullptr : bits.data(),
                        bits.size(), c.nullInfo ? nullptr : info.data(), c.infoSize, c.usage),
              0);
    for (std::size_t i = std::max<std::size_t>(c.infoSize, 40); i < info.size(); ++i)
        ASSERT_EQ(info[i], 0x77);
    for (std::uint8_t b : bits) ASSERT_EQ(b, 0x77);
}

INSTANTIATE_TEST_SUITE_P(
    GetDIBits, Refusal,
    testing::Values(RefusalCase{"no bitmap", Header(kW, kH, 32), 40, true},
                    RefusalCase{"no pixel buffer", Header(kW, kH, 32), 40, false, true},
                    RefusalCase{"no info", Header(kW, kH, 32), 40, false, false, true},
                    RefusalCase{"info shorter than the header", Header(kW, kH, 32), 39},
                    RefusalCase{"colour table does not fit", Header(kW, kH, 1), 44},
                    RefusalCase{"depth 15", Header(kW, kH, 15), 40 + 4 * 65536},
                    RefusalCase{"depth 2", Header(kW, kH, 2), 40 + 16},
                    RefusalCase{"another width", Header(kW + 1, kH, 32), 40},
                    RefusalCase{"another height", Header(kW, kH + 1, 32), 40},
                    RefusalCase{"zero height", Header(kW, 0, 32), 40},
                    RefusalCase{"compressed", WithCompression(Header(kW, kH, 32)), 40},
                    RefusalCase{"two planes", WithPlanes(Header(kW, kH, 32)), 40},
                    RefusalCase{"unknown header size", WithSize(Header(kW, kH, 32)), 40},
                    RefusalCase{"palette indices", Header(kW, kH, 32), 40, false, false, false, 1}),
    RowName());

}  // namespace
