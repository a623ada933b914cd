// Bitmap description and the device-independent (DIB) conversion.
//
// Our bitmaps are always 32-bit BGRX top-down stores; a DIB is what a file
// or another program wants: bottom-up scan lines padded to 4 bytes at one of
// the standard depths, with a colour table for the indexed ones.

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "platform/gdi.h"

namespace platform {
namespace {

struct Rgb {
    int r, g, b;
};

Rgb PixelRgb(std::uint32_t pixel) {
    const COLORREF c = Bitmap::ToColor(pixel);
    return {GetRValue(c), GetGValue(c), GetBValue(c)};
}

int DistanceSquared(const Rgb& a, const Rgb& b) {
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// --- The fixed palettes of the indexed depths, with nearest-colour lookup.

// 1 bpp: black and white.
constexpr std::array<Rgb, 2> kMonoPalette{{{0, 0, 0}, {255, 255, 255}}};

int MonoIndex(const Rgb& c) {
    // Nearer to white than to black exactly when r + g + b > 3 * 255 / 2.
    return 2 * (c.r + c.g + c.b) > 3 * 255 ? 1 : 0;
}

// 4 bpp: the 16 standard VGA colours in their usual order.
constexpr std::array<Rgb, 16> kVgaPalette{{
    {0, 0, 0},
    {128, 0, 0},
    {0, 128, 0},
    {128, 128, 0},
    {0, 0, 128},
    {128, 0, 128},
    {0, 128, 128},
    {192, 192, 192},
    {128, 128, 128},
    {255, 0, 0},
    {0, 255, 0},
    {255, 255, 0},
    {0, 0, 255},
    {255, 0, 255},
    {0, 255, 255},
    {255, 255, 255},
}};

int VgaIndex(const Rgb& c) {
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (int i = 0; i < 16; ++i) {
        const int d = DistanceSquared(c, kVgaPalette[i]);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// 8 bpp: a 6 x 6 x 6 colour cube (entries 0-215, index 36r + 6g + b) and
// 40 greys between the cube's own levels (entries 216-255).
constexpr int kCubeStep = 51;  // levels 0, 51, ..., 255
constexpr int kGreyCount = 40;
constexpr int kCubeSize = 216;

int GreyLevel(int i) { return (i + 1) * 255 / (kGreyCount + 1); }

std::array<Rgb, 256> MakeCubePalette() {
    std::array<Rgb, 256> palette{};
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                palette[36 * r + 6 * g + b] = {r * kCubeStep, g * kCubeStep, b * kCubeStep};
    for (int i = 0; i < kGreyCount; ++i) {
        const int v = GreyLevel(i);
        palette[kCubeSize + i] = {v, v, v};
    }
    return palette;
}

const std::array<Rgb, 256>& CubePalette() {
    static const std::array<Rgb, 256> kPalette = MakeCubePalette();
    return kPalette;
}

int CubeIndex(const Rgb& c) {
    // Squared distance separates by channel, so the nearest cube colour is
    // the nearest level per channel; the nearest grey is the one nearest the
    // channels' mean. The better of the two is the nearest entry overall.
    auto level = [](int v) { return (v + kCubeStep / 2) / kCubeStep; };
    const int cube = 36 * level(c.r) + 6 * level(c.g) + level(c.b);
    const auto& palette = CubePalette();
    int best = cube;
    int bestDistance = DistanceSquared(c, palette[cube]);

    const double mean = (c.r + c.g + c.b) / 3.0;
    int grey = static_cast<int>(mean * (kGreyCount + 1) / 255.0) - 1;  // near the nearest
    for (int i = grey - 1; i <= grey + 1; ++i) {
        if (i < 0 || i >= kGreyCount) continue;
        const int d = DistanceSquared(c, palette[kCubeSize + i]);
        if (d < bestDistance) {
            bestDistance = d;
            best = kCubeSize + i;
        }
    }
    return best;
}

void WriteColorTable(std::uint8_t* table, const Rgb* colors, int count) {
    for (int i = 0; i < count; ++i) {
        const RGBQUAD entry{static_cast<std::uint8_t>(colors[i].b),
                            static_cast<std::uint8_t>(colors[i].g),
                            static_cast<std::uint8_t>(colors[i].r), 0};
        std::memcpy(table + 4 * i, &entry, sizeof entry);
    }
}

// Packs one top-down source row into one DIB scan line of `stride` bytes;
// the padding is zero.
void ConvertRow(const std::uint32_t* src, int width, int bitCount, std::uint8_t* dst,
                std::size_t stride) {
    std::memset(dst, 0, stride);
    switch (bitCount) {
        case 32:
            for (int x = 0; x < width; ++x) {
                const Rgb c = PixelRgb(src[x]);
                dst[4 * x + 0] = static_cast<std::uint8_t>(c.b);
                dst[4 * x + 1] = static_cast<std::uint8_t>(c.g);
                dst[4 * x + 2] = static_cast<std::uint8_t>(c.r);
                dst[4 * x + 3] = 0;
            }
            break;
        case 24:
            for (int x = 0; x < width; ++x) {
                const Rgb c = PixelRgb(src[x]);
                dst[3 * x + 0] = static_cast<std::uint8_t>(c.b);
                dst[3 * x + 1] = static_cast<std::uint8_t>(c.g);
                dst[3 * x + 2] = static_cast<std::uint8_t>(c.r);
            }
            break;
        case 16:  // BI_RGB 16 bpp is 5-5-5: 0RRRRRGG GGGBBBBB, little-endian
            for (int x = 0; x < width; ++x) {
                const Rgb c = PixelRgb(src[x]);
                const unsigned v = ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3);
                dst[2 * x + 0] = static_cast<std::uint8_t>(v & 0xFF);
                dst[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
            }
            break;
        case 8:
            for (int x = 0; x < width; ++x)
                dst[x] = static_cast<std::uint8_t>(CubeIndex(PixelRgb(src[x])));
            break;
        case 4:  // high nibble first
            for (int x = 0; x < width; ++x) {
                const int index = VgaIndex(PixelRgb(src[x]));
                dst[x / 2] |= static_cast<std::uint8_t>(x % 2 == 0 ? index << 4 : index);
            }
            break;
        case 1:  // most significant bit first
            for (int x = 0; x < width; ++x)
                if (MonoIndex(PixelRgb(src[x])))
                    dst[x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
            break;
    }
}

bool SupportedDepth(int bitCount) {
    switch (bitCount) {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32: return true;
        default: return false;
    }
}

}  // namespace

int GetObjectA(const Bitmap* bitmap, int size, void* out) {
    if (bitmap == nullptr || out == nullptr || size < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP description{};
    description.bmType = 0;
    description.bmWidth = bitmap->width();
    description.bmHeight = bitmap->height();
    description.bmWidthBytes = bitmap->BytesPerRow();
    description.bmPlanes = static_cast<std::uint16_t>(bitmap->Planes());
    description.bmBitsPixel = static_cast<std::uint16_t>(bitmap->BitsPerPixel());
    description.bmBits = 0;
    std::memcpy(out, &description, sizeof description);
    return static_cast<int>(sizeof description);
}

std::size_t DibStride(int width, int bitCount) {
    if (width <= 0 || bitCount <= 0) return 0;
    const std::uint64_t bits = static_cast<std::uint64_t>(width) * static_cast<unsigned>(bitCount);
    return static_cast<std::size_t>((bits + 31) / 32 * 4);
}

int GetDIBits(const DC& /*dc*/, const Bitmap* bitmap, unsigned start, unsigned lines, void* bits,
              std::size_t bitsSize, void* info, std::size_t infoSize, unsigned usage) {
    if (bitmap == nullptr || bits == nullptr || info == nullptr) return 0;
    if (infoSize < sizeof(BITMAPINFOHEADER) || usage != DIB_RGB_COLORS) return 0;

    BITMAPINFOHEADER header;
    std::memcpy(&header, info, sizeof header);
    if (header.biSize != sizeof(BITMAPINFOHEADER) || header.biPlanes != 1 ||
        header.biCompression != BI_RGB || !SupportedDepth(header.biBitCount))
        return 0;
    const int width = bitmap->width();
    const int height = bitmap->height();
    // The header must describe this bitmap; a negative height asks for
    // top-down rows.
    const bool bottomUp = header.biHeight > 0;
    const std::int64_t headerHeight = bottomUp ? header.biHeight : -std::int64_t{header.biHeight};
    if (header.biWidth != width || headerHeight != height || width <= 0 || height <= 0) return 0;

    // The colour table goes right after the header and must fit whole.
    if (header.biBitCount <= 8) {
        const int entries = 1 << header.biBitCount;
        if (infoSize < sizeof(BITMAPINFOHEADER) + 4u * static_cast<unsigned>(entries)) return 0;
        auto* table = static_cast<std::uint8_t*>(info) + sizeof(BITMAPINFOHEADER);
        switch (header.biBitCount) {
            case 1: WriteColorTable(table, kMonoPalette.data(), 2); break;
            case 4: WriteColorTable(table, kVgaPalette.data(), 16); break;
            case 8: WriteColorTable(table, CubePalette().data(), 256); break;
        }
    }

    // Scan line s of the DIB is bitmap row height - 1 - s when bottom-up.
    // Lines past the bitmap are clipped, and only whole scan lines that fit
    // in the buffer are converted.
    if (start >= static_cast<unsigned>(height)) return 0;
    const std::size_t stride = DibStride(width, header.biBitCount);
    std::uint64_t count = std::min<std::uint64_t>(lines, static_cast<unsigned>(height) - start);
    count = std::min<std::uint64_t>(count, bitsSize / stride);

    auto* out = static_cast<std::uint8_t*>(bits);
    for (std::uint64_t k = 0; k < count; ++k) {
        const auto line = static_cast<int>(start + k);
        const int row = bottomUp ? height - 1 - line : line;
        ConvertRow(bitmap->Row(row), width, header.biBitCount, out + k * stride, stride);
    }
    return static_cast<int>(count);
}

}  // namespace platform
