// The Koch figure without its window: the curve subdivision, the piece
// colours and the hexagonal snowflake with its fill passes. KochDlg reads
// its fields and sliders and hands them in here.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi.h"
#include "platform/progress.h"

namespace koch {

// The current curve, written by BuildCurve and read by the drawing pass.
// The three arrays always hold curveCount entries; point j and j + 1 are
// joined by a piece. The level of the last point is that of the segment's
// end, which is never subdivided: always 0.
extern std::vector<double> curveX;
extern std::vector<double> curveY;
extern std::vector<std::int32_t> curveLevel;
extern std::int32_t curveCount;

// Frees the curve buffers; curveCount becomes 0.
void ReleaseCurve();

// The largest "No. of iterations" this machine can draw: 4^k + 1 points
// must fit a 32-bit count, and two curves (old and new, 20 bytes a point
// each) must fit in half of the physical memory.
std::int32_t MaxKochIterations();

// Replaces the curve buffers with the Koch curve of (x1, y1)-(x2, y2) after
// `iterations` subdivisions (none when 0 or negative); sign == 1 puts the
// bumps on the right of the direction of travel (below a left-to-right
// segment on screen). Sets progress to j * 100 / (n - 1) for every old piece j.
// Returns false, leaving no curve, when iterations exceeds
// MaxKochIterations() or memory runs out; callers check the bound first and
// tell the user.
bool BuildCurve(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                std::int32_t iterations, std::int32_t sign, platform::Progress& progress);

// Colour of a piece of level `level` in the pass of scale s, from the slider
// positions Red, Green, Blue and Factor.
platform::COLORREF PieceColor(int red, int green, int blue, int factor, int level, double s);

// What the window hands in at the time of drawing.
struct SnowflakeInputs {
    std::int32_t iterations = 6;
    std::int32_t sign = 1;
    std::int32_t colorize = 0;
    std::int32_t fill = 0;  // set to 0 by the fill stop test, as the window's field is
    int red = 30;
    int green = 40;
    int blue = 60;
    int factor = 20;
};

// Lets a caller follow the passes: called for each edge once its curve is
// built, before it is drawn.
class SnowflakeObserver {
public:
    virtual ~SnowflakeObserver() = default;
    virtual void OnEdge(int pass, double s, int edge, std::int32_t x1, std::int32_t y1,
                        std::int32_t x2, std::int32_t y2) = 0;
};

// Draw button: draws the hexagonal figure onto areaDC (pass after pass while
// fill stays on), restores areaDC's pen, copies the area into mem and sets
// drawn. A count above MaxKochIterations() is refused with a message before
// anything is allocated or drawn; the result is then false.
bool DrawSnowflakeOn(SnowflakeInputs& in, platform::DC& areaDC, platform::MemorySurface& mem,
                     platform::Progress& progress, bool& drawn,
                     SnowflakeObserver* observer = nullptr);

// The drawing surface the hexagon table is laid out for.
constexpr int kAreaWidth = 316;
constexpr int kAreaHeight = 245;

}  // namespace koch
