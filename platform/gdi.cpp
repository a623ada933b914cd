// Our rasteriser: pixels, lines, fills, block copies and the mix modes.
//
// Every operation clips to the surface it draws on and works in 64-bit (or
// wider) arithmetic for positions, so any int coordinates are safe and a
// line far off the surface costs only its visible pixels.
#include "platform/gdi.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

__extension__ typedef __int128 Wide;  // products of two 33-bit distances

constexpr std::uint32_t kColorBits = 0x00FFFFFFu;  // the stored pixel without its X byte

// The one place a pen or brush pixel meets the destination.
inline std::uint32_t mix(MixMode mode, std::uint32_t destination, std::uint32_t source) {
    switch (mode) {
        case MixMode::CopyPen:
            return source;
        case MixMode::Not:
            // Inverting the COLORREF inverts each channel, wherever it is stored.
            return destination ^ kColorBits;
    }
    return source;
}

// Smallest integer >= a / b, for b > 0.
inline Wide ceilDiv(Wide a, Wide b) {
    Wide q = a / b;
    if (a % b != 0 && a > 0) ++q;
    return q;
}

}  // namespace

Bitmap::Bitmap(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_),
              toPixel(RGB(0, 0, 0))) {}

void Bitmap::fill(COLORREF c) { std::fill(pixels_.begin(), pixels_.end(), toPixel(c)); }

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
    if (!bitmap_->contains(x, y)) return CLR_INVALID;
    const std::uint32_t pixel = Bitmap::toPixel(color);
    bitmap_->row(y)[x] = pixel;
    return Bitmap::toColor(pixel);
}

COLORREF DC::GetPixel(int x, int y) const {
    if (!bitmap_->contains(x, y)) return CLR_INVALID;
    return Bitmap::toColor(bitmap_->row(y)[x]);
}

void DC::plot(int x, int y, COLORREF color) {
    if (!bitmap_->contains(x, y)) return;
    std::uint32_t& destination = bitmap_->row(y)[x];
    destination = mix(mix_, destination, Bitmap::toPixel(color));
}

POINT DC::MoveTo(int x, int y) {
    const POINT previous = pos_;
    pos_ = {x, y};
    return previous;
}

// The line is the integer walk along its major axis (x when |dx| == |dy|):
// step i = 0 .. n-1, n = max(|dx|, |dy|), visits
//     major = start + i * majorStep,
//     minor = start + floor((2 * i * a + n) / (2 * n)) * minorStep,   a = min(|dx|, |dy|),
// that is the nearest pixel to the ideal line, ties away from the start
// point. Step n, the end point, is left out. Because the minor offset is a
// closed form, clipping finds the first and last visible step directly.
void DC::LineTo(int x, int y) {
    const POINT from = pos_;
    pos_ = {x, y};

    const std::int64_t dx = static_cast<std::int64_t>(x) - from.x;
    const std::int64_t dy = static_cast<std::int64_t>(y) - from.y;
    const std::int64_t adx = dx < 0 ? -dx : dx;
    const std::int64_t ady = dy < 0 ? -dy : dy;
    const bool xMajor = adx >= ady;
    const std::int64_t n = xMajor ? adx : ady;
    const std::int64_t a = xMajor ? ady : adx;
    if (n == 0) return;

    const std::int64_t majorStart = xMajor ? from.x : from.y;
    const std::int64_t minorStart = xMajor ? from.y : from.x;
    const std::int64_t majorStep = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const std::int64_t minorStep = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const std::int64_t majorSize = xMajor ? bitmap_->width() : bitmap_->height();
    const std::int64_t minorSize = xMajor ? bitmap_->height() : bitmap_->width();

    std::int64_t first = 0;
    std::int64_t last = n - 1;
    const bool inside = bitmap_->contains(from.x, from.y) && bitmap_->contains(x, y);
    if (!inside) {
        // Steps whose major coordinate lies on the surface.
        if (majorStep > 0) {
            first = std::max(first, -majorStart);
            last = std::min(last, majorSize - 1 - majorStart);
        } else {
            first = std::max(first, majorStart - (majorSize - 1));
            last = std::min(last, majorStart);
        }
        // Minor offsets m that keep the minor coordinate on the surface.
        const std::int64_t lowOffset = minorStep > 0 ? -minorStart : minorStart - (minorSize - 1);
        const std::int64_t highOffset = minorStep > 0 ? minorSize - 1 - minorStart : minorStart;
        if (highOffset < 0 || lowOffset > a) return;
        if (a == 0) {
            if (lowOffset > 0) return;
        } else {
            // m(i) >= k  <=>  i >= ceil((2k - 1) n / 2a), for k >= 1
            if (lowOffset > 0) {
                const Wide bound = ceilDiv(Wide(2 * lowOffset - 1) * n, Wide(2) * a);
                if (bound > last) return;
                first = std::max(first, static_cast<std::int64_t>(bound));
            }
            // m(i) <= k  <=>  i <= ceil((2k + 1) n / 2a) - 1, for k >= 0
            if (highOffset < a) {
                const Wide bound = ceilDiv(Wide(2 * highOffset + 1) * n, Wide(2) * a) - 1;
                if (bound < first) return;
                last = std::min(last, static_cast<std::int64_t>(bound));
            }
        }
        if (first > last) return;
    }

    // The walk state at the first visible step; unclipped lines (the common
    // case) start at step 0 and need no wide division.
    const std::int64_t twoN = 2 * n;
    std::int64_t offset = 0;
    std::int64_t remainder = n;
    if (first != 0) {
        const Wide numerator = Wide(2) * first * a + n;
        offset = static_cast<std::int64_t>(numerator / twoN);
        remainder = static_cast<std::int64_t>(numerator % twoN);
    }
    std::int64_t major = majorStart + majorStep * first;
    std::int64_t minor = minorStart + minorStep * offset;
    const std::uint32_t source = Bitmap::toPixel(pen_->color());
    const MixMode mode = mix_;
    for (std::int64_t i = first; i <= last; ++i) {
        const int px = static_cast<int>(xMajor ? major : minor);
        const int py = static_cast<int>(xMajor ? minor : major);
        std::uint32_t& destination = bitmap_->row(py)[px];
        destination = mix(mode, destination, source);
        major += majorStep;
        remainder += 2 * a;
        if (remainder >= twoN) {
            remainder -= twoN;
            minor += minorStep;
        }
    }
}

// A brush fill, not a pen: the mix mode does not apply. An empty or
// inverted rectangle fills nothing.
void DC::FillSolidRect(const RECT& rect, COLORREF color) {
    const int left = std::max(rect.left, 0);
    const int top = std::max(rect.top, 0);
    const int right = std::min(rect.right, bitmap_->width());
    const int bottom = std::min(rect.bottom, bitmap_->height());
    if (left >= right || top >= bottom) return;
    const std::uint32_t pixel = Bitmap::toPixel(color);
    for (int y = top; y < bottom; ++y) {
        std::uint32_t* row = bitmap_->row(y);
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
        std::memmove(destination->row(static_cast<int>(y + i)) + dx,
                     source->row(static_cast<int>(sy + i)) + sxx, bytes);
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
    const std::uint32_t outline = Bitmap::toPixel(pen_->color());
    const std::uint32_t interior = Bitmap::toPixel(RGB(255, 255, 255));
    for (int y = top; y < bottom; ++y) {
        std::uint32_t* row = bitmap_->row(y);
        const bool edgeRow = y == minY || y == maxY - 1;
        for (int x = left; x < right; ++x) {
            const bool onOutline = edgeRow || x == minX || x == maxX - 1;
            row[x] = mix(mix_, row[x], onOutline ? outline : interior);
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
