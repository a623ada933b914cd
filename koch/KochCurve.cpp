#include "koch/KochCurve.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <utility>

#include "platform/prompts.h"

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

// Bytes of one curve point: x, y and level.
constexpr std::uint64_t kPointBytes = 2 * sizeof(double) + sizeof(std::int32_t);
// 4^15 + 1 is the longest curve whose count fits in 32 bits.
constexpr std::int32_t kMaxIterationsForCount = 15;

template <typename T>
void freeVector(std::vector<T>& v) {
    std::vector<T>().swap(v);
}

// A container may allow the process less than the machine has.
std::uint64_t memoryLimitBytes() {
#ifdef _SC_PHYS_PAGES
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
#else
    const long pages = 0, pageSize = 0;  // no such query here
#endif
    std::uint64_t limit = pages > 0 && pageSize > 0
                              ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
                              : std::uint64_t{1} << 30;  // unknown: assume a modest 1 GiB
    for (const char* path : {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
        std::ifstream file(path);
        std::string text;
        if (!(file >> text) || text.empty() || text == "max") continue;
        char* end = nullptr;
        const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
        if (end != nullptr && *end == '\0' && value > 0 && value < limit) limit = value;
    }
    return limit;
}

// Converts toward zero as a 32-bit int; a value outside the range gives the
// "integer indefinite" INT32_MIN of the x86 conversion instead of undefined
// behaviour.
std::int32_t truncateToInt32(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

// 32-bit two's complement arithmetic, as the colour formula is written in.
std::int32_t wrapAdd(int a, int b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t wrapMul(int a, int b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

int colorChannel(std::int32_t sliderSum, std::int32_t levelTerm, int factor, double s) {
    const double value =
        ((static_cast<double>(sliderSum) * s / 100.0 + static_cast<double>(levelTerm)) - 1.0) *
        static_cast<double>(factor);
    return static_cast<int>(static_cast<std::uint32_t>(truncateToInt32(value)) & 0xFFu);
}

void showMessage(const std::string& text) {
    platform::MessageBoxA(nullptr, text.c_str(), nullptr, platform::MB_OK);
}

}  // namespace

void ReleaseCurve() {
    freeVector(curveX);
    freeVector(curveY);
    freeVector(curveLevel);
    curveCount = 0;
}

std::int32_t MaxKochIterations() {
    static const std::int32_t limit = [] {
        const std::uint64_t budget = memoryLimitBytes() / 2;
        std::int32_t k = 0;
        // Building curve k + 1 keeps curve k alive beside it.
        while (k < kMaxIterationsForCount) {
            const std::uint64_t oldPoints = (std::uint64_t{1} << (2 * k)) + 1;
            const std::uint64_t newPoints = (std::uint64_t{1} << (2 * (k + 1))) + 1;
            if ((oldPoints + newPoints) * kPointBytes > budget) break;
            ++k;
        }
        return k;
    }();
    return limit;
}

bool BuildCurve(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                std::int32_t iterations, std::int32_t sign, platform::Progress& progress) {
    ReleaseCurve();
    if (iterations > MaxKochIterations()) return false;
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
            freeVector(newX);
            freeVector(newY);
            freeVector(newLevel);
            newX.resize(count);
            newY.resize(count);
            newLevel.resize(count);
            const std::uint64_t pieces = n - 1;
            for (std::size_t j = 0; j + 1 < n; ++j) {
                const double x0 = oldX[j];
                const double y0 = oldY[j];
                const double xe = oldX[j + 1];
                const double ye = oldY[j + 1];
                const double dx = (xe - x0) / 3.0;
                const double dy = (ye - y0) / 3.0;
                const double mx = (x0 + xe) / 2.0;
                const double my = (y0 + ye) / 2.0;
                const std::size_t at = 4 * j;
                newX[at + 1] = x0 + dx;
                newY[at + 1] = y0 + dy;
                if (sign == 1) {
                    newX[at + 2] = mx - dy;
                    newY[at + 2] = my + dx;
                } else {
                    newX[at + 2] = mx + dy;
                    newY[at + 2] = my - dx;
                }
                newX[at + 3] = x0 + 2.0 * dx;
                newY[at + 3] = y0 + 2.0 * dy;
                newX[at + 4] = xe;
                newY[at + 4] = ye;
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
        return true;
    } catch (const std::bad_alloc&) {
        ReleaseCurve();
        return false;
    }
}

platform::COLORREF PieceColor(int red, int green, int blue, int factor, int level, double s) {
    const std::int32_t redLevel = wrapMul(red, level) / 100;
    const std::int32_t greenLevel = wrapMul(green, level) / 100;
    const std::int32_t blueLevel = wrapMul(blue, level) / 100;
    const int r = colorChannel(wrapAdd(blue, green), redLevel, factor, s);
    const int g = colorChannel(wrapAdd(blue, red), greenLevel, factor, s);
    const int b = colorChannel(wrapAdd(red, green), blueLevel, factor, s);
    return static_cast<platform::COLORREF>(r | (g << 8) | (b << 16));
}

bool DrawSnowflakeOn(SnowflakeInputs& in, platform::DC& areaDC, platform::MemorySurface& mem,
                     platform::Progress& progress, bool& drawn, SnowflakeObserver* observer) {
    const std::int32_t maxIterations = MaxKochIterations();
    if (in.iterations > maxIterations) {
        showMessage("No. of iterations must be at most " + std::to_string(maxIterations) + ".");
        return false;
    }

    double s = 1.0;
    // A pen is a small value: two slots model "create the new pen, select
    // it, destroy the one it replaced" without any allocation per piece.
    platform::Pen pens[2] = {platform::Pen(platform::RGB(0, 0, 0)), platform::Pen(platform::RGB(0, 0, 0))};
    int current = 0;
    platform::Pen* previousPen = areaDC.SelectObject(&pens[current]);

    // Nothing moves the sliders while a draw runs, so within a pass a
    // piece's colour depends on its level alone: work each out once.
    std::array<platform::COLORREF, kMaxIterationsForCount + 1> levelColors{};
    const int levelCount = std::max(in.iterations, 0) + 1;

    bool outOfMemory = false;
    int pass = 0;
    do {
        if (in.colorize == 1) {
            for (int level = 0; level < levelCount; ++level)
                levelColors[level] = PieceColor(in.red, in.green, in.blue, in.factor, level, s);
        }
        for (int i = 0; i < 6; ++i) {
            const Edge& edge = kHexagon[i];
            // Shrink toward the centre: ((s - 1) * centre + coordinate) / s.
            const auto shrink = [s](std::int32_t v, std::int32_t centre) {
                return truncateToInt32(((s - 1.0) * static_cast<double>(centre) + static_cast<double>(v)) / s);
            };
            const std::int32_t x1 = shrink(edge.x1, kCentreX);
            const std::int32_t y1 = shrink(edge.y1, kCentreY);
            const std::int32_t x2 = shrink(edge.x2, kCentreX);
            const std::int32_t y2 = shrink(edge.y2, kCentreY);
            if (!BuildCurve(x1, y1, x2, y2, in.iterations, in.sign, progress)) {
                showMessage("Not enough memory for the curve.");
                outOfMemory = true;
                break;
            }
            if (observer != nullptr) observer->OnEdge(pass, s, i, x1, y1, x2, y2);

            // Stop once an edge's unshrunk width, scaled by s, is under a pixel.
            if (static_cast<double>(std::abs(edge.x1 - edge.x2)) / s < 1.0) in.fill = 0;

            const double* xs = curveX.data();
            const double* ys = curveY.data();
            const std::int32_t* levels = curveLevel.data();
            for (std::int32_t j = 0; j + 1 < curveCount; ++j) {
                const double x = xs[j];
                const double y = ys[j];
                if (!(x > 0.0 && x < kAreaWidth && y > 0.0 && y < kAreaHeight)) continue;
                if (in.colorize == 1) {
                    const int next = 1 - current;
                    pens[next] = platform::Pen(levelColors[levels[j]]);
                    areaDC.SelectObject(&pens[next]);
                    current = next;  // the replaced slot is free for the next piece
                }
                areaDC.MoveTo(static_cast<int>(x), static_cast<int>(y));
                areaDC.LineTo(static_cast<int>(xs[j + 1]), static_cast<int>(ys[j + 1]));
            }
            ReleaseCurve();
        }
        if (outOfMemory) break;
        s = s + (s * s / 40.0);
        ++pass;
    } while (in.fill != 0);

    areaDC.SelectObject(previousPen);

    platform::BITMAP info{};
    int width = 0;
    int height = 0;
    if (platform::GetObjectA(mem.bitmap(), sizeof(info), &info) == 0) {
        showMessage("Bitmap info error.");
    } else {
        width = info.bmWidth;
        height = info.bmHeight;
    }
    if (!mem.valid() || !mem.dc().BitBlt(0, 0, width, height, areaDC, 0, 0)) {
        showMessage("Screen to CompatBlt Failed");
    }
    drawn = true;
    return true;
}

}  // namespace koch
