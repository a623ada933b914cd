// Our rasteriser: pixels, lines, fills, block copies and the mix modes.
//
// Every operation clips to the surface it draws on and works in 64-bit (or
// wider) arithmetic for positions, so any int coordinates are safe and a
// line far off the surface costs only its visible pixels.
#include "platform/gdi.h"

#include "platform/linewalk.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

constexpr std::uint32_t kColorBits = 0x00FFFFFFu;  // the stored pixel without its X byte

// The one place a pen or brush pixel meets the destination.
inline std::uint32_t Mix(MixMode mode, std::uint32_t destination, std::uint32_t source) {
    switch (mode) {
        case MixMode::CopyPen:
            return source;
        case MixMode::Not:
            // Inverting the COLORREF inverts each channel, wherever it is stored.
            return destination ^ kColorBits;
    }
    return source;
}

}  // namespace

Bitmap::Bitmap(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_),
              ToPixel(RGB(0, 0, 0))) {}

void Bitmap::Fill(COLORREF c) { std::fill(pixels_.begin(), pixels_.end(), ToPixel(c)); }

DC::DC() : bitmap_(&stock_), pen_(&stockPen_) {}

DC::DC(Bitmap& surface) : bitmap_(&surface), pen_(&stockPen_), onStore_(true) {}

Bitmap* DC::SelectObject(Bitmap* bitmap) {
    // A context on a control's store draws into that store and nothing else.
    if (bitmap == nullptr || onStore_) return nullptr;
    Bitmap* previous = bitmap_;
    bitmap_ = bitmap;
    return previous;
}

Pen* DC::SelectObject(Pen* pen) {
    if (pen == nullptr) return nullptr;
    Pen* previous = pen_;
    pen_ = pen;
    return previous;
}

// Setting a pixel is not a pen operation: the mix mode does not apply.
COLORREF DC::SetPixel(int x, int y, COLORREF color) {
    if (!bitmap_->Contains(x, y)) return CLR_INVALID;
    const std::uint32_t pixel = Bitmap::ToPixel(color);
    bitmap_->Row(y)[x] = pixel;
    return Bitmap::ToColor(pixel);
}

COLORREF DC::GetPixel(int x, int y) const {
    if (!bitmap_->Contains(x, y)) return CLR_INVALID;
    return Bitmap::ToColor(bitmap_->Row(y)[x]);
}

void DC::Plot(int x, int y, COLORREF color) {
    if (!bitmap_->Contains(x, y)) return;
    std::uint32_t& destination = bitmap_->Row(y)[x];
    destination = Mix(mix_, destination, Bitmap::ToPixel(color));
}

POINT DC::MoveTo(int x, int y) {
    const POINT previous = pos_;
    pos_ = {x, y};
    return previous;
}

// The walk itself (nearest pixels, end point left out, clipped to the
// surface) lives in linewalk.h, shared with the Koch drawing.
void DC::LineTo(int x, int y) {
    const POINT from = pos_;
    pos_ = {x, y};
    const std::uint32_t source = Bitmap::ToPixel(pen_->color());
    const MixMode mode = mix_;
    Bitmap& surface = *bitmap_;
    WalkLine(from.x, from.y, x, y, surface.width(), surface.height(), [&](int px, int py) {
        std::uint32_t& destination = surface.Row(py)[px];
        destination = Mix(mode, destination, source);
    });
}

// A brush fill, not a pen: the mix mode does not apply. An empty or
// inverted rectangle fills nothing.
void DC::FillSolidRect(const RECT& rect, COLORREF color) {
    const int left = std::max(rect.left, 0);
    const int top = std::max(rect.top, 0);
    const int right = std::min(rect.right, bitmap_->width());
    const int bottom = std::min(rect.bottom, bitmap_->height());
    if (left >= right || top >= bottom) return;
    const std::uint32_t pixel = Bitmap::ToPixel(color);
    for (int y = top; y < bottom; ++y) {
        std::uint32_t* row = bitmap_->Row(y);
        std::fill(row + left, row + right, pixel);
    }
}

bool DC::BitBlt(int x, int y, int width, int height, const DC& src, int sx, int sy,
                RasterOp /*rop: source copy is the only one*/) {
    if (width < 0 || height < 0) return false;
    Bitmap* destination = bitmap_;
    const Bitmap* source = src.bitmap_;
    if (destination == nullptr || source == nullptr) return false;

    // Columns/rows [skip, end) of the block lie on both surfaces.
    const std::int64_t skipX = std::max<std::int64_t>({0, -std::int64_t{x}, -std::int64_t{sx}});
    const std::int64_t skipY = std::max<std::int64_t>({0, -std::int64_t{y}, -std::int64_t{sy}});
    const std::int64_t endX = std::min<std::int64_t>(
        {width, std::int64_t{destination->width()} - x, std::int64_t{source->width()} - sx});
    const std::int64_t endY = std::min<std::int64_t>(
        {height, std::int64_t{destination->height()} - y, std::int64_t{source->height()} - sy});
    if (skipX >= endX || skipY >= endY) return true;

    const std::size_t bytes = static_cast<std::size_t>(endX - skipX) * sizeof(std::uint32_t);
    const int dx = static_cast<int>(x + skipX);
    const int sxx = static_cast<int>(sx + skipX);
    auto copyRow = [&](std::int64_t i) {
        std::memmove(destination->Row(static_cast<int>(y + i)) + dx,
                     source->Row(static_cast<int>(sy + i)) + sxx, bytes);
    };
    // Copying within one surface downward must start at the bottom.
    if (destination == source && y > sy) {
        for (std::int64_t i = endY - 1; i >= skipY; --i) copyRow(i);
    } else {
        for (std::int64_t i = skipY; i < endY; ++i) copyRow(i);
    }
    return true;
}

MixMode DC::SetROP2(MixMode mode) {
    const MixMode previous = mix_;
    mix_ = mode;
    return previous;
}

void DC::Rectangle(const RECT& rect) {
    const int minX = std::min(rect.left, rect.right);
    const int maxX = std::max(rect.left, rect.right);
    const int minY = std::min(rect.top, rect.bottom);
    const int maxY = std::max(rect.top, rect.bottom);
    if (minX == maxX || minY == maxY) return;

    const int left = std::max(minX, 0);
    const int top = std::max(minY, 0);
    const int right = std::min(maxX, bitmap_->width());
    const int bottom = std::min(maxY, bitmap_->height());
    const std::uint32_t outline = Bitmap::ToPixel(pen_->color());
    const std::uint32_t interior = Bitmap::ToPixel(RGB(255, 255, 255));
    for (int y = top; y < bottom; ++y) {
        std::uint32_t* row = bitmap_->Row(y);
        const bool edgeRow = y == minY || y == maxY - 1;
        for (int x = left; x < right; ++x) {
            const bool onOutline = edgeRow || x == minX || x == maxX - 1;
            row[x] = Mix(mix_, row[x], onOutline ? outline : interior);
        }
    }
}

void DC::DPtoLP(POINT* /*point: unchanged in the default mapping mode*/) const {}

Bitmap CreateCompatibleBitmap(const DC& /*dc: every surface is 32 bpp*/, int width, int height) {
    return Bitmap(width, height);
}

bool MemorySurface::Create(const DC& compatible, int width, int height) {
    Release();
    bitmap_ = std::make_unique<Bitmap>(CreateCompatibleBitmap(compatible, width, height));
    dc_ = std::make_unique<DC>();
    if (dc_->SelectObject(bitmap_.get()) == nullptr) {
        Release();
        return false;
    }
    return true;
}

void MemorySurface::Release() {
    dc_.reset();  // the context goes first: it points at the bitmap
    bitmap_.reset();
}

}  // namespace platform
