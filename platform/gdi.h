// Our own Win32-style drawing operations over our own pixel store.
//
// The fractal code is written against these operations, so their exact
// pixel semantics matter: line-to leaves out its end pixel, rectangles are
// right/bottom exclusive, and everything clips to the surface it draws on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

// Red in bits 0-7, green in 8-15, blue in 16-23, top byte 0.
using COLORREF = std::uint32_t;
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

constexpr COLORREF RGB(int red, int green, int blue) {
    return static_cast<COLORREF>((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c) { return static_cast<int>(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }

struct POINT {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// right and bottom are exclusive wherever a rectangle is filled or drawn.
struct RECT {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A 32-bit pixel store, 1 plane, laid out BGRX in memory like a DIB
// (top-down rows, no padding). The only place a COLORREF becomes a stored
// pixel and back is ToPixel / ToColor.
class Bitmap {
public:
    Bitmap(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    int Planes() const { return 1; }
    int BitsPerPixel() const { return 32; }
    int BytesPerRow() const { return width_ * 4; }

    bool Contains(int x, int y) const {
        return x >= 0 && y >= 0 && x < width_ && y < height_;
    }
    // Unchecked access for hot loops that already clipped.
    std::uint32_t* Row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
    const std::uint32_t* Row(int y) const {
        return pixels_.data() + static_cast<std::size_t>(y) * width_;
    }
    std::uint32_t* data() { return pixels_.data(); }
    const std::uint32_t* data() const { return pixels_.data(); }

    // The stored pixel keeps 0xFF in the X byte so toolkits that read the
    // store as opaque RGB32 show it as it is.
    static constexpr std::uint32_t ToPixel(COLORREF c) {
        return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
    }
    static constexpr COLORREF ToColor(std::uint32_t pixel) {
        return ((pixel >> 16) & 0xFFu) | (pixel & 0xFF00u) | ((pixel & 0xFFu) << 16);
    }

    void Fill(COLORREF c);

private:
    int width_;
    int height_;
    std::vector<std::uint32_t> pixels_;
};

// A solid pen one pixel wide.
class Pen {
public:
    explicit Pen(COLORREF color) : color_(color) {}
    COLORREF color() const { return color_; }

private:
    COLORREF color_;
};

// Mix modes: how a pen or brush pixel combines with the destination.
enum class MixMode {
    CopyPen,  // R2_COPYPEN: the pen's colour replaces the destination
    Not,      // R2_NOT: the destination is inverted
};

enum class RasterOp { SrcCopy };

// A device context: draws onto the bitmap selected into it. A memory
// context starts with a 1 x 1 stock bitmap; a context on a control's screen
// store draws straight into that store.
class DC {
public:
    DC();  // a memory device context (CreateCompatibleDC)
    explicit DC(Bitmap& surface);  // a context on an existing store (areaDC)
    DC(const DC&) = delete;
    DC& operator=(const DC&) = delete;

    // Return the object previously selected; nullptr means failure.
    Bitmap* SelectObject(Bitmap* bitmap);
    Pen* SelectObject(Pen* pen);

    Bitmap* bitmap() const { return bitmap_; }
    Pen* pen() const { return pen_; }

    // Return the colour set, or CLR_INVALID outside the surface.
    COLORREF SetPixel(int x, int y, COLORREF color);
    COLORREF GetPixel(int x, int y) const;

    POINT MoveTo(int x, int y);  // returns the previous position
    // Draws from the current position up to, but not including, (x, y) and
    // makes (x, y) current.
    void LineTo(int x, int y);

    void FillSolidRect(const RECT& rect, COLORREF color);

    // Copy a w x h block from src at (sx, sy) to (x, y), clipped to both
    // surfaces. Returns false when the size is negative; a memory context
    // with only its 1 x 1 stock bitmap copies that one pixel.
    bool BitBlt(int x, int y, int width, int height, const DC& src, int sx, int sy,
                RasterOp rop = RasterOp::SrcCopy);

    MixMode SetROP2(MixMode mode);  // returns the previous mode
    MixMode GetROP2() const { return mix_; }

    // Outline with the pen and interior with the brush (white), covering
    // [min(left,right), max) x [min(top,bottom), max). In MixMode::Not every
    // covered pixel is inverted once.
    void Rectangle(const RECT& rect);

    // Identity: one logical unit per device pixel.
    void DPtoLP(POINT* point) const;

private:
    void Plot(int x, int y, COLORREF color);  // one pixel, mix mode applied, clipped

    Bitmap* bitmap_ = nullptr;
    Pen* pen_ = nullptr;
    bool onStore_ = false;  // a context on an existing store keeps that store
    Bitmap stock_{1, 1};
    Pen stockPen_{RGB(0, 0, 0)};
    POINT pos_{};
    MixMode mix_ = MixMode::CopyPen;
};

// Creates a width x height bitmap compatible with dc (always 32 bpp here).
// Its initial content is black.
Bitmap CreateCompatibleBitmap(const DC& dc, int width, int height);

// A memory device context with a compatible bitmap selected into it: the
// off-screen copy a window keeps of its picture.
class MemorySurface {
public:
    // Creates the context and a width x height bitmap compatible with
    // `compatible` and selects it. Returns false when the selection failed.
    bool Create(const DC& compatible, int width, int height);
    void Release();

    DC& Dc() { return *dc_; }
    const DC& Dc() const { return *dc_; }
    Bitmap* bitmap() const { return bitmap_.get(); }
    bool Valid() const { return dc_ != nullptr; }

private:
    std::unique_ptr<DC> dc_;
    std::unique_ptr<Bitmap> bitmap_;
};

// --- Bitmap description and device-independent conversion ----------------

#pragma pack(push, 1)
struct BITMAP {               // 24 bytes, as GetObjectA fills it
    std::int32_t bmType;      // 0
    std::int32_t bmWidth;
    std::int32_t bmHeight;
    std::int32_t bmWidthBytes;
    std::uint16_t bmPlanes;
    std::uint16_t bmBitsPixel;
    std::uint32_t bmBits;     // no pointer is exposed; always 0
};

struct BITMAPINFOHEADER {     // 40 bytes
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};

struct RGBQUAD {
    std::uint8_t rgbBlue;
    std::uint8_t rgbGreen;
    std::uint8_t rgbRed;
    std::uint8_t rgbReserved;
};
#pragma pack(pop)
static_assert(sizeof(BITMAP) == 24);
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(RGBQUAD) == 4);

constexpr std::uint32_t BI_RGB = 0;
constexpr unsigned DIB_RGB_COLORS = 0;

// Fills the 24-byte record; returns the number of bytes written (0 on
// failure: a null bitmap, or a buffer smaller than the record).
int GetObjectA(const Bitmap* bitmap, int size, void* out);

// Converts scan lines [start, start + lines) of bitmap into bits, laid out as
// the header at info describes: bottom-up rows padded to 4 bytes, depth 1,
// 4, 8, 16, 24 or 32, with a colour table after the header for depths up to
// 8. Writes at most bitsSize bytes into bits and infoSize bytes at info.
// Returns the number of lines converted, 0 on failure.
int GetDIBits(const DC& dc, const Bitmap* bitmap, unsigned start, unsigned lines, void* bits,
              std::size_t bitsSize, void* info, std::size_t infoSize, unsigned usage);

// Bytes per padded scan line for a DIB of this width and depth.
std::size_t DibStride(int width, int bitCount);

}  // namespace platform
