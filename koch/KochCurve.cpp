#include "koch/KochCurve.h"
#include "koch/KochScaled.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>

#include "platform/check.h"
#include "platform/linewalk.h"

namespace koch {

std::vector<double> curveX;
std::vector<double> curveY;
std::vector<std::int32_t> curveLevel;
std::int32_t curveCount = 0;

namespace {

// One edge of the hexagon: start (x1, y1), end (x2, y2), in area pixels.
struct Edge {
    std::int32_t x1, y1, x2, y2;
};

// Clockwise on screen; each edge ends where the next one starts.
constexpr Edge kHexagon[6] = {
    {93, 20, 207, 20},   {207, 20, 265, 120}, {265, 120, 207, 220},
    {207, 220, 93, 220}, {93, 220, 35, 120},  {35, 120, 93, 20},
};
constexpr std::int32_t kCentreX = 150;
constexpr std::int32_t kCentreY = 120;

template <typename T>
void FreeVector(std::vector<T>& v) {
    std::vector<T>().swap(v);
}

// Converts toward zero as a 32-bit int; a value outside the range gives the
// "integer indefinite" INT32_MIN of the x86 conversion instead of undefined
// behaviour.
std::int32_t TruncateToInt32(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

// 32-bit two's complement arithmetic, as the colour formula is written in.
std::int32_t WrapAdd(int a, int b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t WrapMul(int a, int b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

int ColorChannel(std::int32_t sliderSum, std::int32_t levelTerm, int factor, double s) {
    const double value =
        ((static_cast<double>(sliderSum) * s / 100.0 + static_cast<double>(levelTerm)) - 1.0) *
        static_cast<double>(factor);
    return static_cast<int>(static_cast<std::uint32_t>(TruncateToInt32(value)) & 0xFFu);
}

// A piece is drawn only when its start lies strictly inside the surface the
// table is laid out for.
bool InDrawingBox(double x, double y) { return x > 0.0 && x < kAreaWidth && y > 0.0 && y < kAreaHeight; }

// Shrinks a table coordinate toward the centre for the pass of scale s.
std::int32_t Shrink(std::int32_t v, std::int32_t centre, double s) {
    return TruncateToInt32(((s - 1.0) * static_cast<double>(centre) + static_cast<double>(v)) / s);
}

// One subdivision of the piece (x0, y0)-(xe, ye), exactly as BuildCurve
// computes it: the points 4j + 1, 4j + 2 and 4j + 3 between old points j
// and j + 1. Both the stored and the walked curve use this one function.
struct Subdivision {
    double x1, y1, apexX, apexY, x3, y3;
};

inline Subdivision Subdivide(double x0, double y0, double xe, double ye, std::int32_t sign) {
    const double dx = (xe - x0) / 3.0;
    const double dy = (ye - y0) / 3.0;
    const double mx = (x0 + xe) / 2.0;
    const double my = (y0 + ye) / 2.0;
    Subdivision d;
    d.x1 = x0 + dx;
    d.y1 = y0 + dy;
    if (sign == 1) {
        d.apexX = mx - dy;
        d.apexY = my + dx;
    } else {
        d.apexX = mx + dy;
        d.apexY = my - dx;
    }
    d.x3 = x0 + 2.0 * dx;
    d.y3 = y0 + 2.0 * dy;
    return d;
}

// Every point of a sub-curve lies in the disc on its chord as diameter: the
// discs of its four parts lie inside it (the outer two touch it from
// within), and so on down. Its bounding box, widened by far more than the
// rounding of the points below can move them, is where the sub-curve can
// reach.
struct Reach {
    double left, top, right, bottom;
};

inline Reach ReachOf(double x0, double y0, double xe, double ye) {
    const double cx = (x0 + xe) / 2.0;
    const double cy = (y0 + ye) / 2.0;
    const double chordX = xe - x0;
    const double chordY = ye - y0;
    const double r = 0.5 * std::sqrt(chordX * chordX + chordY * chordY) * (1.0 + 1e-12) + 1e-9;
    return {cx - r, cy - r, cx + r, cy + r};
}

// No point of the sub-curve passes the start test.
inline bool MissesDrawingBox(const Reach& r) {
    return r.right <= 0.0 || r.left >= kAreaWidth || r.bottom <= 0.0 || r.top >= kAreaHeight;
}

// The passes a draw makes: their scales, each edge shrunk, and the fill
// field as the stop test leaves it. Only the scales and table values decide
// it, so it is known before anything is drawn.
struct Pass {
    double s;
    std::array<Edge, 6> edges;
};

std::vector<Pass> PlanPasses(SnowflakeInputs& in, SnowflakeObserver* observer) {
    std::vector<Pass> passes;
    double s = 1.0;
    do {
        Pass pass{s, {}};
        for (int i = 0; i < 6; ++i) {
            const Edge& e = kHexagon[i];
            pass.edges[i] = {Shrink(e.x1, kCentreX, s), Shrink(e.y1, kCentreY, s), Shrink(e.x2, kCentreX, s),
                             Shrink(e.y2, kCentreY, s)};
            const Edge& p = pass.edges[i];
            if (observer != nullptr) observer->OnEdge(static_cast<int>(passes.size()), s, i, p.x1, p.y1, p.x2, p.y2);
            // Stop once an edge's unshrunk width, scaled by s, is under a pixel;
            // the pass still completes its six edges.
            if (static_cast<double>(std::abs(e.x1 - e.x2)) / s < 1.0) in.fill = 0;
        }
        passes.push_back(pass);
        s = s + (s * s / 40.0);
    } while (in.fill != 0);
    return passes;
}

// Where BuildCurve leaves the progress of a curve: at the last old piece of
// the last subdivision, j = 4^(k-1) - 1 of 4^(k-1). No subdivision sets none.
int FinalProgress(std::int32_t iterations) {
    if (iterations < 1) return -1;
    const std::uint64_t pieces = std::uint64_t{1} << (2 * (iterations - 1));
    return static_cast<int>((pieces - 1) * 100 / pieces);
}

// Which pixels of the surface a later piece has already taken, one bit each.
class TakenMask {
public:
    TakenMask(int width, int height)
        : words_((width + 63) / 64), bits_(static_cast<std::size_t>(words_) * height, 0) {}

    bool Taken(int x, int y) const { return (Row(y)[x >> 6] >> (x & 63)) & 1u; }
    void Take(int x, int y) { Row(y)[x >> 6] |= std::uint64_t{1} << (x & 63); }

    // Every pixel of [x0, x1] x [y0, y1] (inclusive, on the surface) taken.
    bool AllTaken(int x0, int y0, int x1, int y1) const {
        const int w0 = x0 >> 6;
        const int w1 = x1 >> 6;
        const std::uint64_t firstMask = ~std::uint64_t{0} << (x0 & 63);
        const std::uint64_t lastMask = ~std::uint64_t{0} >> (63 - (x1 & 63));
        for (int y = y0; y <= y1; ++y) {
            const std::uint64_t* r = Row(y);
            if (w0 == w1) {
                const std::uint64_t m = firstMask & lastMask;
                if ((r[w0] & m) != m) return false;
                continue;
            }
            if ((r[w0] & firstMask) != firstMask) return false;
            for (int w = w0 + 1; w < w1; ++w)
                if (r[w] != ~std::uint64_t{0}) return false;
            if ((r[w1] & lastMask) != lastMask) return false;
        }
        return true;
    }

private:
    std::uint64_t* Row(int y) { return bits_.data() + static_cast<std::size_t>(y) * words_; }
    const std::uint64_t* Row(int y) const { return bits_.data() + static_cast<std::size_t>(y) * words_; }

    int words_;
    std::vector<std::uint64_t> bits_;
};

// The painter's algorithm backwards. With copy pens the last piece to touch
// a pixel decides its colour, so walking the pieces last to first and
// setting only untaken pixels gives the same picture; a sub-curve is left
// out whole when no piece of it can set a pixel:
//  - the truncated box of its reach holds every pixel its pieces can touch;
//  - when that box is one pixel, every piece starts and ends on it and a
//    line leaves out its end pixel: nothing is drawn;
//  - when the box misses the drawing box, no piece passes the start test;
//  - when every pixel of the box on the surface is taken, nothing changes.
// At a scale s the points are those of the figure (the start test too) and
// the pixels are those of s times them: pieces run from trunc(s x0, s y0)
// to trunc(s xe, s ye); s = 1 multiplies by one and changes nothing.
class BackwardWalk {
public:
    BackwardWalk(platform::Bitmap& surface, TakenMask& taken, std::int32_t sign, std::int32_t iterations,
                 platform::Progress& progress, int finalPosition, std::uint64_t totalUnits, int scale)
        : surface_(surface),
          scale_(scale),
          taken_(taken),
          width_(surface.width()),
          height_(surface.height()),
          sign_(sign),
          unitDepth_(std::min<std::int32_t>(iterations, kUnitDepth)),
          progress_(progress),
          finalPosition_(finalPosition),
          totalUnits_(totalUnits) {}

    void SetLevelPixels(const std::array<std::uint32_t, kMaxIterations + 1>& pixels) { levelPixels_ = pixels; }

    // The curve of one edge after `iterations` subdivisions, last piece first.
    void Edge(const Edge& e, std::int32_t iterations) {
        SubCurve(e.x1, e.y1, e.x2, e.y2, std::max(iterations, 0), 0, 0);
    }

private:
    static constexpr std::int32_t kUnitDepth = 2;  // progress counts the 16 quarter-quarters of an edge

    void SubCurve(double x0, double y0, double xe, double ye, std::int32_t remaining, std::int32_t level,
                  std::int32_t depth) {
        if (remaining == 0) {
            Piece(x0, y0, xe, ye, level);
            if (depth == unitDepth_) Advance(1);
            return;
        }
        if (CanSkip(x0, y0, xe, ye)) {
            if (depth <= unitDepth_) Advance(std::uint64_t{1} << (2 * (unitDepth_ - depth)));
            return;
        }
        const Subdivision d = Subdivide(x0, y0, xe, ye, sign_);
        SubCurve(d.x3, d.y3, xe, ye, remaining - 1, level, depth + 1);
        SubCurve(d.apexX, d.apexY, d.x3, d.y3, remaining - 1, level + 1, depth + 1);
        SubCurve(d.x1, d.y1, d.apexX, d.apexY, remaining - 1, level + 1, depth + 1);
        SubCurve(x0, y0, d.x1, d.y1, remaining - 1, level, depth + 1);
        if (depth == unitDepth_) Advance(1);
    }

    bool CanSkip(double x0, double y0, double xe, double ye) const {
        const Reach reach = ReachOf(x0, y0, xe, ye);
        if (MissesDrawingBox(reach)) return true;
        // Truncation toward zero keeps the order, so these bound every
        // truncated point; the reach never leaves int range here.
        const int px0 = static_cast<int>(scale_ * reach.left), px1 = static_cast<int>(scale_ * reach.right);
        const int py0 = static_cast<int>(scale_ * reach.top), py1 = static_cast<int>(scale_ * reach.bottom);
        if (px0 == px1 && py0 == py1) return true;
        const int x0c = std::max(px0, 0), x1c = std::min(px1, width_ - 1);
        const int y0c = std::max(py0, 0), y1c = std::min(py1, height_ - 1);
        if (x0c > x1c || y0c > y1c) return true;
        return taken_.AllTaken(x0c, y0c, x1c, y1c);
    }

    void Piece(double x0, double y0, double xe, double ye, std::int32_t level) {
        if (!InDrawingBox(x0, y0)) return;
        const std::uint32_t pixel = levelPixels_[level];
        platform::WalkLine(static_cast<int>(scale_ * x0), static_cast<int>(scale_ * y0),
                           static_cast<int>(scale_ * xe), static_cast<int>(scale_ * ye), width_, height_,
                           [&](int x, int y) {
                               if (taken_.Taken(x, y)) return;
                               taken_.Take(x, y);
                               surface_.Row(y)[x] = pixel;
                           });
    }

    void Advance(std::uint64_t units) {
        doneUnits_ += units;
        const int position = static_cast<int>(static_cast<std::uint64_t>(finalPosition_) * doneUnits_ / totalUnits_);
        if (position != lastPosition_) {
            progress_.SetPos(position);
            lastPosition_ = position;
        }
    }

    platform::Bitmap& surface_;
    const double scale_;
    TakenMask& taken_;
    int width_;
    int height_;
    std::int32_t sign_;
    std::int32_t unitDepth_;
    platform::Progress& progress_;
    int finalPosition_;
    std::uint64_t totalUnits_;
    std::uint64_t doneUnits_ = 0;
    int lastPosition_ = -1;
    std::array<std::uint32_t, kMaxIterations + 1> levelPixels_{};
};

// The end of the last piece, in drawing order, that passes the start test:
// where the plain draw leaves areaDC's current position. Only sub-curves
// that reach into the drawing box are searched, last first.
bool FindLastDrawnEnd(double x0, double y0, double xe, double ye, std::int32_t remaining, std::int32_t sign,
                      platform::POINT& end) {
    if (remaining == 0) {
        if (!InDrawingBox(x0, y0)) return false;
        end = {static_cast<int>(xe), static_cast<int>(ye)};
        return true;
    }
    if (MissesDrawingBox(ReachOf(x0, y0, xe, ye))) return false;
    const Subdivision d = Subdivide(x0, y0, xe, ye, sign);
    return FindLastDrawnEnd(d.x3, d.y3, xe, ye, remaining - 1, sign, end) ||
           FindLastDrawnEnd(d.apexX, d.apexY, d.x3, d.y3, remaining - 1, sign, end) ||
           FindLastDrawnEnd(d.x1, d.y1, d.apexX, d.apexY, remaining - 1, sign, end) ||
           FindLastDrawnEnd(x0, y0, d.x1, d.y1, remaining - 1, sign, end);
}

// Pen colours of one pass, level by level, as stored pixels. Nothing moves
// the sliders while a draw runs, so within a pass a piece's colour depends
// on its level alone.
std::array<std::uint32_t, kMaxIterations + 1> LevelPixels(const SnowflakeInputs& in, double s) {
    std::array<std::uint32_t, kMaxIterations + 1> pixels{};
    for (int level = 0; level <= kMaxIterations; ++level) {
        const platform::COLORREF color =
            in.colorize == 1 ? PieceColor(in.red, in.green, in.blue, in.factor, level, s) : platform::RGB(0, 0, 0);
        pixels[level] = platform::Bitmap::ToPixel(color);
    }
    return pixels;
}

// Every pass, last to first, onto surface at `scale` pixels per table unit;
// the passes are returned for what the caller does after.
std::vector<Pass> DrawPasses(SnowflakeInputs& in, platform::Bitmap& surface, platform::Progress& progress,
                             SnowflakeObserver* observer, int scale) {
    std::vector<Pass> passes = PlanPasses(in, observer);
    TakenMask taken(surface.width(), surface.height());
    const std::int32_t iterations = std::max(in.iterations, 0);
    const std::uint64_t unitsPerEdge = std::uint64_t{1} << (2 * std::min<std::int32_t>(iterations, 2));
    const int finalPosition = FinalProgress(in.iterations);
    platform::NoProgress quiet;  // no subdivision: the bar is left alone
    BackwardWalk walk(surface, taken, in.sign, iterations, finalPosition < 0 ? quiet : progress,
                      std::max(finalPosition, 0), passes.size() * 6 * unitsPerEdge, scale);
    for (auto pass = passes.rbegin(); pass != passes.rend(); ++pass) {
        walk.SetLevelPixels(LevelPixels(in, pass->s));
        for (int i = 5; i >= 0; --i) walk.Edge(pass->edges[i], iterations);
    }
    if (finalPosition >= 0) progress.SetPos(finalPosition);
    return passes;
}

}  // namespace

void ReleaseCurve() {
    FreeVector(curveX);
    FreeVector(curveY);
    FreeVector(curveLevel);
    curveCount = 0;
}

KochStatus BuildCurve(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                      std::int32_t iterations, std::int32_t sign, platform::Progress& progress) {
    ReleaseCurve();
    if (iterations > kMaxIterations) return KochStatus::TooManyIterations;
    try {
        std::vector<double> oldX{static_cast<double>(x1), static_cast<double>(x2)};
        std::vector<double> oldY{static_cast<double>(y1), static_cast<double>(y2)};
        std::vector<std::int32_t> oldLevel{0, 0};
        std::vector<double> newX;
        std::vector<double> newY;
        std::vector<std::int32_t> newLevel;
        for (std::int32_t k = 0; k < iterations; ++k) {
            const std::size_t n = oldX.size();
            const std::size_t count = 4 * n - 3;
            // The curve before last goes before the next one is allocated:
            // only two curves ever coexist.
            FreeVector(newX);
            FreeVector(newY);
            FreeVector(newLevel);
            newX.resize(count);
            newY.resize(count);
            newLevel.resize(count);
            const std::uint64_t pieces = n - 1;
            for (std::size_t j = 0; j + 1 < n; ++j) {
                const double x0 = oldX[j];
                const double y0 = oldY[j];
                const Subdivision d = Subdivide(x0, y0, oldX[j + 1], oldY[j + 1], sign);
                const std::size_t at = 4 * j;
                newX[at + 1] = d.x1;
                newY[at + 1] = d.y1;
                newX[at + 2] = d.apexX;
                newY[at + 2] = d.apexY;
                newX[at + 3] = d.x3;
                newY[at + 3] = d.y3;
                newX[at + 4] = oldX[j + 1];
                newY[at + 4] = oldY[j + 1];
                const std::int32_t level = oldLevel[j];
                newLevel[at] = level;
                newLevel[at + 1] = level + 1;
                newLevel[at + 2] = level + 1;
                newLevel[at + 3] = level;
                // 64-bit: j * 100 outgrows 32 bits on the longest curves.
                progress.SetPos(static_cast<int>(static_cast<std::uint64_t>(j) * 100 / pieces));
            }
            newX[0] = static_cast<double>(x1);
            newY[0] = static_cast<double>(y1);
            newLevel[count - 1] = oldLevel[n - 1];
            std::swap(oldX, newX);
            std::swap(oldY, newY);
            std::swap(oldLevel, newLevel);
        }
        curveCount = static_cast<std::int32_t>(oldX.size());
        curveX = std::move(oldX);
        curveY = std::move(oldY);
        curveLevel = std::move(oldLevel);
        return KochStatus::Ok;
    } catch (const std::bad_alloc&) {
        ReleaseCurve();
        return KochStatus::OutOfMemory;
    }
}

platform::COLORREF PieceColor(int red, int green, int blue, int factor, int level, double s) {
    const std::int32_t redLevel = WrapMul(red, level) / 100;
    const std::int32_t greenLevel = WrapMul(green, level) / 100;
    const std::int32_t blueLevel = WrapMul(blue, level) / 100;
    const int r = ColorChannel(WrapAdd(blue, green), redLevel, factor, s);
    const int g = ColorChannel(WrapAdd(blue, red), greenLevel, factor, s);
    const int b = ColorChannel(WrapAdd(red, green), blueLevel, factor, s);
    return static_cast<platform::COLORREF>(r | (g << 8) | (b << 16));
}

KochStatus DrawSnowflakeOn(SnowflakeInputs& in, platform::DC& areaDC, platform::Progress& progress,
                           SnowflakeObserver* observer) {
    if (in.iterations > kMaxIterations) return KochStatus::TooManyIterations;
    // Drawing last to first is only the same picture with copy pens; the
    // Koch area never draws in another mode.
    QUORBIN_CHECK(areaDC.GetROP2() == platform::MixMode::CopyPen);
    const std::int32_t fillBefore = in.fill;
    try {
        const std::vector<Pass> passes = DrawPasses(in, *areaDC.bitmap(), progress, observer, 1);
        const std::int32_t iterations = std::max(in.iterations, 0);
        platform::POINT end;
        for (auto pass = passes.rbegin(); pass != passes.rend(); ++pass) {
            const auto found = [&](const Edge& e) {
                return FindLastDrawnEnd(e.x1, e.y1, e.x2, e.y2, iterations, in.sign, end);
            };
            if (std::any_of(pass->edges.rbegin(), pass->edges.rend(), found)) {
                areaDC.MoveTo(end.x, end.y);
                break;
            }
        }
        return KochStatus::Ok;
    } catch (const std::bad_alloc&) {
        // Everything is allocated before the first pixel: nothing was drawn.
        in.fill = fillBefore;
        return KochStatus::OutOfMemory;
    }
}

KochStatus DrawSnowflakeReference(SnowflakeInputs& in, platform::DC& areaDC, platform::Progress& progress,
                                  int firstPass, int endPass) {
    if (in.iterations > kMaxIterations) return KochStatus::TooManyIterations;
    // A pen is a small value: two slots model "create the new pen, select
    // it, destroy the one it replaced" without any allocation per piece.
    platform::Pen pens[2] = {platform::Pen(platform::RGB(0, 0, 0)), platform::Pen(platform::RGB(0, 0, 0))};
    int current = 0;
    platform::Pen* previousPen = areaDC.SelectObject(&pens[current]);
    const std::int32_t iterations = std::max(in.iterations, 0);
    double s = 1.0;
    std::array<platform::COLORREF, kMaxIterations + 1> colors{};
    // Every piece in curve order, drawn straight onto areaDC.
    const auto draw = [&](double x0, double y0, double xe, double ye, std::int32_t level) {
        if (!InDrawingBox(x0, y0)) return;
        if (in.colorize == 1) {
            const int next = 1 - current;
            pens[next] = platform::Pen(colors[level]);
            areaDC.SelectObject(&pens[next]);
            current = next;
        }
        areaDC.MoveTo(static_cast<int>(x0), static_cast<int>(y0));
        areaDC.LineTo(static_cast<int>(xe), static_cast<int>(ye));
    };
    // Point for point the curve BuildCurve stores, first piece first.
    const auto walk = [&](const auto& self, double x0, double y0, double xe, double ye, std::int32_t remaining,
                          std::int32_t level) -> void {
        if (remaining == 0) return draw(x0, y0, xe, ye, level);
        const Subdivision d = Subdivide(x0, y0, xe, ye, in.sign);
        self(self, x0, y0, d.x1, d.y1, remaining - 1, level);
        self(self, d.x1, d.y1, d.apexX, d.apexY, remaining - 1, level + 1);
        self(self, d.apexX, d.apexY, d.x3, d.y3, remaining - 1, level + 1);
        self(self, d.x3, d.y3, xe, ye, remaining - 1, level);
    };
    const int finalPosition = FinalProgress(in.iterations);
    int pass = 0;
    do {
        const bool drawn = pass >= firstPass && pass < endPass;
        // The sliders stay put during a draw: a pass's colours follow the level alone.
        for (int level = 0; level <= kMaxIterations; ++level)
            colors[level] = PieceColor(in.red, in.green, in.blue, in.factor, level, s);
        for (int i = 0; i < 6; ++i) {
            const Edge& edge = kHexagon[i];
            if (static_cast<double>(std::abs(edge.x1 - edge.x2)) / s < 1.0) in.fill = 0;
            if (drawn)
                walk(walk, Shrink(edge.x1, kCentreX, s), Shrink(edge.y1, kCentreY, s), Shrink(edge.x2, kCentreX, s),
                     Shrink(edge.y2, kCentreY, s), iterations, 0);
        }
        s = s + (s * s / 40.0);
        ++pass;
    } while (in.fill != 0);
    areaDC.SelectObject(previousPen);
    if (finalPosition >= 0) progress.SetPos(finalPosition);
    return KochStatus::Ok;
}

}  // namespace koch

namespace koch {

ScaledStatus DrawSnowflakeScaled(SnowflakeInputs& in, int scale, platform::Bitmap& surface,
                                 platform::Progress& progress) {
    if (scale < 1 || scale > kMaxScale) return ScaledStatus::BadScale;
    if (in.iterations > kMaxIterations) return ScaledStatus::TooManyIterations;
    const std::int32_t fillBefore = in.fill;
    try {
        (void)DrawPasses(in, surface, progress, nullptr, scale);
        return ScaledStatus::Ok;
    } catch (const std::bad_alloc&) {
        // Everything is allocated before the first pixel: nothing was drawn.
        in.fill = fillBefore;
        return ScaledStatus::OutOfMemory;
    }
}

}  // namespace koch
