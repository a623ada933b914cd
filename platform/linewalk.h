// The pixels of one line, as LineTo draws them, without a device context:
// the Koch drawing walks its pieces with this same code so that its pixels
// can never drift from the rasteriser's.
#pragma once

#include <algorithm>
#include <cstdint>

namespace platform {

namespace linewalk_detail {

__extension__ typedef __int128 Wide;  // products of two 33-bit distances

// Smallest integer >= a / b, for b > 0.
inline Wide CeilDiv(Wide a, Wide b) {
    Wide q = a / b;
    if (a % b != 0 && a > 0) ++q;
    return q;
}

}  // namespace linewalk_detail

// Calls plot(x, y) for every pixel of the line from (x0, y0) up to, but not
// including, (x1, y1) that lies inside [0, width) x [0, height), each pixel
// once, in order from the start.
//
// The line is the integer walk along its major axis (x when |dx| == |dy|):
// step i = 0 .. n-1, n = max(|dx|, |dy|), visits
//     major = start + i * majorStep,
//     minor = start + floor((2 * i * a + n) / (2 * n)) * minorStep,   a = min(|dx|, |dy|),
// that is the nearest pixel to the ideal line, ties away from the start
// point. Step n, the end point, is left out. Because the minor offset is a
// closed form, clipping finds the first and last visible step directly.
template <typename Plot>
void WalkLine(int x0, int y0, int x1, int y1, int width, int height, Plot&& plot) {
    using linewalk_detail::Wide;
    using linewalk_detail::CeilDiv;
    const std::int64_t dx = static_cast<std::int64_t>(x1) - x0;
    const std::int64_t dy = static_cast<std::int64_t>(y1) - y0;
    const std::int64_t adx = dx < 0 ? -dx : dx;
    const std::int64_t ady = dy < 0 ? -dy : dy;
    const bool xMajor = adx >= ady;
    const std::int64_t n = xMajor ? adx : ady;
    const std::int64_t a = xMajor ? ady : adx;
    if (n == 0) return;

    const std::int64_t majorStart = xMajor ? x0 : y0;
    const std::int64_t minorStart = xMajor ? y0 : x0;
    const std::int64_t majorStep = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const std::int64_t minorStep = (xMajor ? dy : dx) < 0 ? -1 : 1;
    const std::int64_t majorSize = xMajor ? width : height;
    const std::int64_t minorSize = xMajor ? height : width;
    const auto contains = [&](std::int64_t x, std::int64_t y) {
        return x >= 0 && y >= 0 && x < width && y < height;
    };

    std::int64_t first = 0;
    std::int64_t last = n - 1;
    if (!(contains(x0, y0) && contains(x1, y1))) {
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
                const Wide bound = CeilDiv(Wide(2 * lowOffset - 1) * n, Wide(2) * a);
                if (bound > last) return;
                first = std::max(first, static_cast<std::int64_t>(bound));
            }
            // m(i) <= k  <=>  i <= ceil((2k + 1) n / 2a) - 1, for k >= 0
            if (highOffset < a) {
                const Wide bound = CeilDiv(Wide(2 * highOffset + 1) * n, Wide(2) * a) - 1;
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
    for (std::int64_t i = first; i <= last; ++i) {
        plot(static_cast<int>(xMajor ? major : minor), static_cast<int>(xMajor ? minor : major));
        major += majorStep;
        remainder += 2 * a;
        if (remainder >= twoN) {
            remainder -= twoN;
            minor += minorStep;
        }
    }
}

}  // namespace platform
