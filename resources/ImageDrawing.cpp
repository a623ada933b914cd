// How the program's pictures are drawn: the decorative picture and the
// application icon. The build runs this code once (tools/draw_images.cpp)
// and the program loads what it drew (Images.cpp), so starting the program
// costs no drawing.

#include "resources/ImageDrawing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "resources/Images.h"

namespace resources {
namespace {

using platform::Bitmap;
using platform::COLORREF;
using platform::RGB;

struct Point {
    double x;
    double y;
};

// A Koch snowflake: an upward triangle inscribed in the circle of the given
// radius, each edge replaced `levels` times by a bump turned outward. From
// the first level on it has the sixfold symmetry of a snowflake.
std::vector<Point> KochFlake(Point centre, double radius, int levels) {
    constexpr double kPi = 3.14159265358979323846;
    std::vector<Point> outline;
    for (int k = 0; k < 3; ++k) {
        const double angle = kPi / 2 + k * 2 * kPi / 3;
        outline.push_back({centre.x + radius * std::cos(angle), centre.y - radius * std::sin(angle)});
    }
    // The vertices run counter-clockwise as seen on screen (y down), so the
    // outward normal of edge a->b is (-dy, dx).
    const double bump = std::sqrt(3.0) / 6.0;
    for (int level = 0; level < levels; ++level) {
        std::vector<Point> next;
        next.reserve(outline.size() * 4);
        for (std::size_t i = 0; i < outline.size(); ++i) {
            const Point a = outline[i];
            const Point b = outline[(i + 1) % outline.size()];
            const double dx = b.x - a.x;
            const double dy = b.y - a.y;
            next.push_back(a);
            next.push_back({a.x + dx / 3, a.y + dy / 3});
            next.push_back({a.x + dx / 2 - bump * dy, a.y + dy / 2 + bump * dx});
            next.push_back({a.x + 2 * dx / 3, a.y + 2 * dy / 3});
        }
        outline = std::move(next);
    }
    return outline;
}

// Even-odd rule, so the test needs no orientation.
bool Inside(const std::vector<Point>& polygon, double x, double y) {
    bool inside = false;
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const Point& a = polygon[i];
        const Point& b = polygon[j];
        if ((a.y > y) != (b.y > y)) {
            const double crossX = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (x < crossX) inside = !inside;
        }
    }
    return inside;
}

// --- The decorative picture ---------------------------------------------

// Index 0 is the background; 1..12 run from the faint outer bands of the
// Julia set to its rim; 13 and 14 are the snowflakes' fill and edge; 15 is
// the set itself.
constexpr std::array<COLORREF, kDecorativePictureColors> kPalette = {
    RGB(240, 240, 240),  // background, the dialog face
    RGB(214, 226, 240), RGB(188, 210, 236), RGB(160, 192, 232), RGB(128, 170, 226),
    RGB(96, 146, 218),  RGB(70, 120, 206),  RGB(56, 92, 186),   RGB(72, 64, 168),
    RGB(112, 48, 148),  RGB(164, 52, 120),  RGB(212, 86, 76),   RGB(244, 160, 48),
    RGB(178, 214, 232),  // snowflake fill
    RGB(40, 84, 140),    // snowflake edge
    RGB(16, 20, 56),     // inside the set
};
constexpr int kBackground = 0;
constexpr int kBands = 12;
constexpr int kSnowFill = 13;
constexpr int kSnowEdge = 14;
constexpr int kInside = 15;

// Escape count of z -> z^2 + c from z, at most maxIter.
int EscapeCount(double re, double im, double cRe, double cIm, int maxIter) {
    int k = 0;
    while (k < maxIter) {
        const double re2 = re * re;
        const double im2 = im * im;
        if (re2 + im2 > 4.0) break;
        im = 2.0 * re * im + cIm;
        re = re2 - im2 + cRe;
        ++k;
    }
    return k;
}

// Palette index of one picture pixel: the escape counts of 3 x 3 samples,
// each mapped to a band position, averaged and then quantised, so the rim
// of the set shows bands rather than speckle.
int JuliaIndex(int px, int py) {
    constexpr double kScale = 0.0135;  // plane units per pixel
    constexpr double kCRe = -0.8;
    constexpr double kCIm = 0.156;
    constexpr int kMaxIter = 160;
    constexpr int kFirstBand = 4;  // faster escapes stay background
    constexpr int kSamples = 3;
    const double logRange = std::log2(1.0 + (kMaxIter - kFirstBand));
    double sum = 0.0;
    int inside = 0;
    for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
            const double x = px + (sx + 0.5) / kSamples;
            const double y = py + (sy + 0.5) / kSamples;
            const double re = (x - kDecorativePictureWidth / 2.0) * kScale;
            const double im = (kDecorativePictureHeight / 2.0 - y) * kScale;
            const int k = EscapeCount(re, im, kCRe, kCIm, kMaxIter);
            if (k >= kMaxIter) {
                ++inside;
                sum += 1.0;
            } else if (k >= kFirstBand) {
                // Bands widen with the count, so the rim keeps its detail.
                sum += std::log2(1.0 + (k - kFirstBand)) / logRange;
            }
        }
    }
    constexpr int kN = kSamples * kSamples;
    if (inside * 2 > kN) return kInside;
    const double t = sum / kN;
    if (t <= 0.0) return kBackground;
    return 1 + std::min(kBands - 1, static_cast<int>(t * kBands));
}

}  // namespace

std::shared_ptr<const Bitmap> DrawDecorativePicture() {
    constexpr int kW = kDecorativePictureWidth;
    constexpr int kH = kDecorativePictureHeight;
    constexpr double kFlakeRadius = 34.0;
    constexpr double kFlakeInset = 38.0;
    constexpr int kFlakeLevels = 3;
    const std::array<Point, 2> centres = {Point{kFlakeInset, kH / 2.0}, Point{kW - kFlakeInset, kH / 2.0}};
    std::array<std::vector<Point>, 2> flakes;
    for (std::size_t f = 0; f < centres.size(); ++f) {
        flakes[f] = KochFlake(centres[f], kFlakeRadius, kFlakeLevels);
    }

    auto picture = std::make_shared<Bitmap>(kW, kH);
    for (int y = 0; y < kH; ++y) {
        std::uint32_t* row = picture->Row(y);
        for (int x = 0; x < kW; ++x) {
            const double cx = x + 0.5;
            const double cy = y + 0.5;
            int index = JuliaIndex(x, y);
            for (const std::vector<Point>& flake : flakes) {
                if (!Inside(flake, cx, cy)) continue;
                // A pixel with a neighbour outside the flake is on its edge.
                const bool edge = !Inside(flake, cx - 1, cy) || !Inside(flake, cx + 1, cy) ||
                                  !Inside(flake, cx, cy - 1) || !Inside(flake, cx, cy + 1);
                index = edge ? kSnowEdge : kSnowFill;
            }
            row[x] = Bitmap::ToPixel(kPalette[index]);
        }
    }
    return picture;
}

// --- The icon -----------------------------------------------------------

std::shared_ptr<const Bitmap> DrawAppIcon(int size) {
    const COLORREF background = RGB(24, 40, 88);
    const COLORREF flake = RGB(236, 244, 255);
    const COLORREF rim = RGB(120, 170, 230);
    const double half = size / 2.0;
    // Small icons get one subdivision: two would only blur into a disc.
    const int levels = size >= 32 ? 2 : 1;
    const std::vector<Point> outer = KochFlake({half, half}, half * 0.86, levels);
    const std::vector<Point> inner = KochFlake({half, half}, half * 0.86 - std::max(1.0, size / 24.0), levels);

    // 4 x 4 samples per pixel, blended over the background.
    constexpr int kSamples = 4;
    auto icon = std::make_shared<Bitmap>(size, size);
    for (int y = 0; y < size; ++y) {
        std::uint32_t* row = icon->Row(y);
        for (int x = 0; x < size; ++x) {
            int r = 0, g = 0, b = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double px = x + (sx + 0.5) / kSamples;
                    const double py = y + (sy + 0.5) / kSamples;
                    const COLORREF c = Inside(inner, px, py)   ? flake
                                       : Inside(outer, px, py) ? rim
                                                               : background;
                    r += platform::GetRValue(c);
                    g += platform::GetGValue(c);
                    b += platform::GetBValue(c);
                }
            }
            constexpr int kN = kSamples * kSamples;
            row[x] = Bitmap::ToPixel(RGB((r + kN / 2) / kN, (g + kN / 2) / kN, (b + kN / 2) / kN));
        }
    }
    return icon;
}

}  // namespace resources
