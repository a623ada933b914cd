// The rasteriser's exact pixel rules: line-to without its end pixel, the
// documented line walk in every octant, clipping at any distance, fills,
// the invert mix mode, block copies and the selection rules.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "tests/support/Pixels.h"
#include "tests/support/TestNames.h"

namespace {

using testing_support::Diff;
using testing_support::RowName;

using platform::Bitmap;
using platform::COLORREF;
using platform::DC;
using platform::MixMode;
using platform::Pen;
using platform::POINT;
using platform::RECT;
using platform::RGB;

constexpr COLORREF kInk = RGB(200, 30, 7);  // lopsided, so a red/blue swap shows

// A picture of the surface: '#' for kInk, '.' for black, '?' otherwise.
std::string Picture(const Bitmap& b) {
    // Rows run from the top and each ends in a newline, so pixel (x, y) sits at index y * (width +
    // 1) + x of the result. CopyPenRectangle indexes its expected pictures the same way.
    std::string out;
    for (int y = 0; y < b.height(); ++y) {
        for (int x = 0; x < b.width(); ++x) {
            const COLORREF c = Bitmap::ToColor(b.Row(y)[x]);
            out += c == kInk ? '#' : c == 0 ? '.' : '?';
        }
        out += '\n';
    }
    return out;
}

// A distinct colour for every pixel of a small fixture.
COLORREF Pattern(int x, int y) { return RGB(10 + 37 * x, 5 + 61 * y, 250 - 11 * x - 3 * y); }

// Writes through Row and ToPixel, not through a DC, so the fixture's contents depend on no pen,
// mix mode or clipping. The parameter is a plain function pointer, so a lambda with captures
// cannot be passed.
void Paint(Bitmap& b, COLORREF (*colour)(int, int)) {
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) b.Row(y)[x] = Bitmap::ToPixel(colour(x, y));
}

TEST(GdiPixels, StoreIsBgrxAndOutsideIsInvalid) {
    Bitmap surface(5, 3);
    DC dc(surface);
    EXPECT_EQ(dc.GetPixel(4, 2), RGB(0, 0, 0)) << "a new bitmap is black";

    // SetPixel returns the colour it set. The three channels differ, so swapped bytes cannot pass
    // the checks below.
    EXPECT_EQ(dc.SetPixel(4, 1, RGB(0x11, 0x22, 0x33)), RGB(0x11, 0x22, 0x33));
    const auto* bytes = reinterpret_cast<const unsigned char*>(surface.Row(1) + 4);
    EXPECT_EQ(bytes[0], 0x33);  // blue first, as in a DIB
    EXPECT_EQ(bytes[1], 0x22);
    EXPECT_EQ(bytes[2], 0x11);
    EXPECT_EQ(dc.GetPixel(4, 1), RGB(0x11, 0x22, 0x33));
    // Diff compares the whole surface with the colour the callback gives for each pixel, and an
    // empty string means they agree. A stray write next to (4, 1) would therefore show as well.
    EXPECT_EQ(Diff(surface, [](int x, int y) { return x == 4 && y == 1 ? RGB(0x11, 0x22, 0x33) : 0; }), "");
}

struct OutsideCase {
    const char* name;
    POINT p;
};

class PixelOutside : public testing::TestWithParam<OutsideCase> {};

TEST_P(PixelOutside, IsInvalidAndLeavesTheSurfaceAlone) {
    Bitmap surface(5, 3);
    DC dc(surface);
    const POINT p = GetParam().p;
    // Both calls report the same error value, and the Diff after them proves that the refused
    // write did not land on some other pixel, as x = 5 in row 0 would if it ran on into row 1.
    EXPECT_EQ(dc.SetPixel(p.x, p.y, kInk), platform::CLR_INVALID);
    EXPECT_EQ(dc.GetPixel(p.x, p.y), platform::CLR_INVALID);
    EXPECT_EQ(Diff(surface, [](int, int) { return COLORREF{0}; }), "");
}

// 5 and 3 are the first column and row past the surface. The INT_MIN and INT_MAX points catch a
// range check that does arithmetic on the coordinates before comparing them.
INSTANTIATE_TEST_SUITE_P(GdiPixels, PixelOutside,
                         testing::Values(OutsideCase{"left", {-1, 0}}, OutsideCase{"above", {0, -1}},
                                         OutsideCase{"right", {5, 0}}, OutsideCase{"below", {0, 3}},
                                         OutsideCase{"far_above_left", {INT_MIN, INT_MIN}},
                                         OutsideCase{"far_right", {INT_MAX, 1}}),
                         RowName());

// The line walk for the first octant; every other octant is its mirror,
// because ties go away from the start point in every direction.
struct Octant {
    const char* name;
    // The signs apply along the line's own axes, and yMajor then decides which of these is y. S-SW
    // (1, -1, true) turns the offset (4, 2) into x - 2, y + 4. Since y grows downwards, a positive
    // y step is south.
    int majorSign;
    int minorSign;
    bool yMajor;
};

// Needs major >= minor >= 0 and major > 0. The list holds exactly major entries, one per step
// along the longer axis, because the end pixel is not drawn.
struct BaseLine {
    int major;
    int minor;
    std::vector<POINT> steps;  // (major, minor) offsets of the drawn pixels, in order
};

// At step i the minor offset is i * minor / major rounded to nearest, with halves rounded up. For
// {5, 2} the exact values 0, 0.4, 0.8, 1.2, 1.6 give 0, 0, 1, 1, 2; for {7, 1} the offset first
// becomes 1 at step 4, where it is 4/7.
const BaseLine kBaseLines[] = {
    {5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}},
    {4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},  // a tie at step 1 goes to the far pixel
    {3, 3, {{0, 0}, {1, 1}, {2, 2}}},
    {6, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}},
    {1, 0, {{0, 0}}},
    {7, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 1}, {6, 1}}},
};
const Octant kOctants[] = {
    {"E-SE", 1, 1, false},   {"E-NE", 1, -1, false}, {"W-SW", -1, 1, false},
    {"W-NW", -1, -1, false}, {"S-SE", 1, 1, true},   {"S-SW", 1, -1, true},
    {"N-NE", -1, 1, true},   {"N-NW", -1, -1, true},
};

class LineInOctant : public testing::TestWithParam<std::tuple<BaseLine, Octant>> {};

TEST_P(LineInOctant, LeavesOutTheEndPixel) {
    const BaseLine& base = std::get<0>(GetParam());
    const Octant& o = std::get<1>(GetParam());
    // The start is the centre of the surface and the longest line is 7, so x stays in 2..16 and y
    // in 1..15 in every octant. Nothing is clipped here, and reading the end pixel is valid.
    const POINT start{9, 8};  // on a lopsided 19 x 17 surface
    auto place = [&](int major, int minor) {
        const int dMajor = o.majorSign * major;
        const int dMinor = o.minorSign * minor;
        return o.yMajor ? POINT{start.x + dMinor, start.y + dMajor} : POINT{start.x + dMajor, start.y + dMinor};
    };
    std::vector<POINT> expected;
    for (const POINT s : base.steps) expected.push_back(place(s.x, s.y));
    const POINT end = place(base.major, base.minor);

    Bitmap surface(19, 17);
    DC dc(surface);
    Pen ink(kInk);
    dc.SelectObject(&ink);
    dc.MoveTo(start.x, start.y);
    dc.LineTo(end.x, end.y);

    EXPECT_EQ(Diff(surface, [&](int x, int y) {
                  for (const POINT p : expected)
                      if (p.x == x && p.y == y) return kInk;
                  // The lambda's return type is deduced, so both returns must have the same type;
                  // black is therefore written as COLORREF{0} and not as a bare 0.
                  return COLORREF{0};
              }),
              "");
    EXPECT_EQ(dc.GetPixel(end.x, end.y), 0u) << "the end pixel is left out";
    // MoveTo returns the point it replaces, which is how the test reads the current position.
    // LineTo must leave it on the end point although that pixel is not drawn, or the next line
    // would start in the wrong place.
    const POINT current = dc.MoveTo(0, 0);
    EXPECT_EQ(current.x, end.x);
    EXPECT_EQ(current.y, end.y);
}

// googletest accepts only letters, digits and underscores in a test name, and the octant names
// contain hyphens, so the text goes through ParamName. Adding both lengths keeps the names unique
// within an octant.
std::string OctantLineName(const testing::TestParamInfo<LineInOctant::ParamType>& info) {
    const BaseLine& base = std::get<0>(info.param);
    const Octant& o = std::get<1>(info.param);
    return testing_support::ParamName(std::string(o.name) + "_" + std::to_string(base.major) + "_" +
                                      std::to_string(base.minor));
}

INSTANTIATE_TEST_SUITE_P(GdiLine, LineInOctant,
                         testing::Combine(testing::ValuesIn(kBaseLines), testing::ValuesIn(kOctants)),
                         OctantLineName);

TEST(GdiLine, PolylineSharesEachJointOnceAndZeroLengthDrawsNothing) {
    Bitmap surface(7, 5);
    DC dc(surface);
    Pen ink(kInk);
    dc.SelectObject(&ink);
    dc.MoveTo(1, 1);
    dc.LineTo(1, 1);
    EXPECT_EQ(dc.GetPixel(1, 1), 0u) << "a line to the current point draws nothing";

    // A closed square: every corner is drawn by the line leaving it.
    dc.LineTo(5, 1);
    // Starts at (5, 1), which the line before left blank, and fills it. The last line stops short
    // of (1, 1), which the first side has already drawn, so the square closes without a gap.
    dc.LineTo(5, 3);
    dc.LineTo(1, 3);
    dc.LineTo(1, 1);
    EXPECT_EQ(Picture(surface),
              ".......\n"
              ".#####.\n"
              ".#...#.\n"
              ".#####.\n"
              ".......\n");
}

// Lines partly off a small surface give exactly the pixels the same line
// gives, unclipped, on a large surface around it; empty when they agree.
constexpr int kClipW = 13, kClipH = 7, kClipMargin = 60;

// Draws the line twice, the first time moved by the margin in both axes, so small pixel (x, y)
// corresponds to big pixel (x + 60, y + 60). Shifting both ends by the same amount keeps the
// line's shape, so the two windows can be compared pixel by pixel.
std::string ClippedAgainstUnclipped(POINT from, POINT to) {
    constexpr int kW = kClipW, kH = kClipH, kMargin = kClipMargin;
    Pen ink(kInk);
    Bitmap big(kW + 2 * kMargin, kH + 2 * kMargin);
    DC bigDC(big);
    bigDC.SelectObject(&ink);
    bigDC.MoveTo(from.x + kMargin, from.y + kMargin);
    bigDC.LineTo(to.x + kMargin, to.y + kMargin);

    Bitmap small(kW, kH);
    DC dc(small);
    dc.SelectObject(&ink);
    dc.MoveTo(from.x, from.y);
    dc.LineTo(to.x, to.y);
    return Diff(small, [&](int x, int y) { return Bitmap::ToColor(big.Row(y + kMargin)[x + kMargin]); });
}

struct ClipCase {
    const char* name;
    POINT from, to;
};

class ClippedLine : public testing::TestWithParam<ClipCase> {};

// Clipping must not restart the line at the surface edge, because the rounding depends on the true
// start. In steep_through, row 0 is step 50 of 107, where x is 50 * 12 / 107 = 5.6 and rounds to
// 6; a walk begun afresh there would lose that fraction.
TEST_P(ClippedLine, MatchesTheUnclippedWalk) {
    EXPECT_EQ(ClippedAgainstUnclipped(GetParam().from, GetParam().to), "");
}

// The last two cases have both ends one pixel outside, so every pixel of the row or column must be
// drawn: the omitted end pixel lies off the surface and must not cost one on it.
INSTANTIATE_TEST_SUITE_P(GdiLine, ClippedLine,
                         testing::Values(ClipCase{"across", {-5, 3}, {20, 3}}, ClipCase{"down", {6, -9}, {6, 30}},
                                         ClipCase{"diagonal", {-10, -10}, {20, 20}},
                                         ClipCase{"up_right", {-3, 12}, {15, -2}},
                                         ClipCase{"far_left", {12, 6}, {-40, 1}},
                                         ClipCase{"steep_through", {0, -50}, {12, 57}},
                                         ClipCase{"top_row_edge_to_edge", {-1, 0}, {13, 0}},
                                         ClipCase{"last_column_upward", {12, 7}, {12, -1}}),
                         RowName());

// The same on random lines around the surface; every line that differs is named.
TEST(GdiLine, RandomClippedLinesMatchTheUnclippedWalk) {
    // The fixed seed makes a failure repeatable with the same standard library. The distribution's
    // mapping is left to the implementation, so another library may draw different lines.
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> coord(-kClipMargin + 1, kClipW + kClipMargin - 2);
    for (int i = 0; i < 400; ++i) {
        // Braced initialisers are evaluated left to right, so x is always drawn before y and the
        // sequence does not depend on the compiler's argument order.
        const POINT from{coord(random), coord(random)}, to{coord(random), coord(random)};
        // EXPECT lets the loop go on after a mismatch, so one run lists all the failing lines.
        EXPECT_EQ(ClippedAgainstUnclipped(from, to), "")
            << "(" << from.x << "," << from.y << ")-(" << to.x << "," << to.y << ")";
    }
}

struct HugeLineCase {
    const char* name;
    POINT from, to;
    // Tells whether a pixel of the 11 x 6 surface belongs to the line. A predicate is used because
    // the full pixel list of such a line could not be stored.
    std::function<bool(int, int)> drawn;
};

// INT_MAX - INT_MIN is 2^32 - 1, which does not fit in an int, so the walk needs wider arithmetic.
// In the shallow case x = 0 is step 2^31, just over half the length, so it rounds to row 1, while
// x = -1 still rounds to row 0; the visible part is all of row 1.
const HugeLineCase kHugeLineCases[] = {
    {"row through the surface", {INT_MIN, 3}, {INT_MAX, 3}, [](int, int y) { return y == 3; }},
    {"column through the surface", {4, INT_MAX}, {4, INT_MIN}, [](int x, int) { return x == 4; }},
    {"diagonal from corner to corner", {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX},
     [](int x, int y) { return x == y; }},
    // The one minor step of this 2^32-pixel line falls at x = 0.
    {"shallow line stepping at x = 0", {INT_MIN, 0}, {INT_MAX, 1}, [](int, int y) { return y == 1; }},
    {"wholly above", {INT_MIN, -1}, {INT_MAX, -1}, [](int, int) { return false; }},
    {"wholly left", {INT_MIN, INT_MIN}, {INT_MIN, INT_MAX}, [](int, int) { return false; }},
    {"passes by the corner", {-100, 2}, {3, -101}, [](int, int) { return false; }},
    {"ends just before the surface", {-100, 2}, {0, 2}, [](int, int) { return false; }},
    {"starts on the last column, leaves", {10, 2}, {INT_MAX, 2},
     [](int x, int y) { return y == 2 && x == 10; }},
};

class HugeLine : public testing::TestWithParam<HugeLineCase> {};

TEST_P(HugeLine, ClipsWithoutWalkingOffTheSurface) {
    const HugeLineCase& c = GetParam();
    Bitmap surface(11, 6);
    DC dc(surface);
    Pen ink(kInk);
    dc.SelectObject(&ink);
    dc.MoveTo(c.from.x, c.from.y);
    dc.LineTo(c.to.x, c.to.y);
    EXPECT_EQ(Diff(surface, [&](int x, int y) { return c.drawn(x, y) ? kInk : COLORREF{0}; }), "");
}

INSTANTIATE_TEST_SUITE_P(GdiLine, HugeLine, testing::ValuesIn(kHugeLineCases), RowName());

struct FillCase {
    const char* name;
    RECT rect;
    RECT covered;  // the expected pixels, already clipped to the 9 x 5 surface
};

// A covered rectangle of zeros matches no pixel, since x < 0 is never true on the surface. An
// inverted rectangle fills nothing here, whereas DC::Rectangle accepts swapped corners.
const FillCase kSolidRectCases[] = {
    {"inside", {1, 1, 4, 3}, {1, 1, 4, 3}},
    {"partly left and above", {-3, -2, 2, 1}, {0, 0, 2, 1}},
    {"partly right and below", {7, 3, 20, 9}, {7, 3, 9, 5}},
    {"everything", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {0, 0, 9, 5}},
    {"wholly outside", {9, 0, 12, 5}, {0, 0, 0, 0}},
    {"empty", {3, 2, 3, 4}, {0, 0, 0, 0}},
    {"inverted", {5, 4, 2, 1}, {0, 0, 0, 0}},
};

class SolidRect : public testing::TestWithParam<FillCase> {};

TEST_P(SolidRect, IsRightBottomExclusiveAndClipped) {
    const FillCase& c = GetParam();
    Bitmap surface(9, 5);
    DC dc(surface);
    dc.FillSolidRect(c.rect, kInk);
    const RECT& k = c.covered;
    // The right and bottom edges are excluded: {1, 1, 4, 3} covers columns 1 to 3 and rows 1 and
    // 2, six pixels in all.
    EXPECT_EQ(Diff(surface, [&](int x, int y) {
                  return x >= k.left && x < k.right && y >= k.top && y < k.bottom ? kInk : COLORREF{0};
              }),
              "");
}

INSTANTIATE_TEST_SUITE_P(GdiFill, SolidRect, testing::ValuesIn(kSolidRectCases), RowName());

TEST(GdiMix, NotInvertsEveryPixelALineOrRectangleCovers) {
    Bitmap surface(9, 7);
    Paint(surface, Pattern);
    DC dc(surface);
    Pen ink(kInk);
    dc.SelectObject(&ink);
    // SetROP2 returns the mode it replaces, so this also proves that a new context starts in
    // CopyPen.
    EXPECT_EQ(dc.SetROP2(MixMode::Not), MixMode::CopyPen);
    EXPECT_EQ(dc.GetROP2(), MixMode::Not);

    dc.MoveTo(0, 6);
    dc.LineTo(4, 6);
    EXPECT_EQ(Diff(surface, [](int x, int y) {
                  return y == 6 && x < 4 ? Pattern(x, y) ^ 0xFFFFFFu : Pattern(x, y);
              }),
              "");
    // The first line left the current point at (4, 6), so the start must be set again to cover the
    // same four pixels.
    dc.MoveTo(0, 6);
    dc.LineTo(4, 6);
    EXPECT_EQ(Diff(surface, Pattern), "") << "inverting twice restores";

    // Corners given right-to-left and bottom-to-top, partly off the surface.
    dc.Rectangle({7, 5, 2, -3});
    // Outline and interior are both inverted, each pixel exactly once. A corner inverted twice
    // would return to its old colour and fail here. Pixel (2, 0), for example, goes from RGB(84,
    // 5, 228) to RGB(171, 250, 27).
    EXPECT_EQ(Diff(surface, [](int x, int y) {
                  const bool covered = x >= 2 && x < 7 && y < 5;
                  return covered ? Pattern(x, y) ^ 0xFFFFFFu : Pattern(x, y);
              }),
              "");
    // The same rectangle with its corners in normal order restores the pattern, so both orders
    // cover the same pixels.
    dc.Rectangle({2, -3, 7, 5});
    EXPECT_EQ(Diff(surface, Pattern), "");
}

struct RectangleCase {
    const char* name;
    RECT rect;
    const char* picture;  // '#' outline, 'w' white, '.' untouched
};

// Each picture is 7 columns by 6 rows. In the clipped case the left outline would be at x = -2 and
// the bottom one at y = 8, both off the surface, so white reaches the left and bottom edges and
// only the top row and column 3 show the pen.
const RectangleCase kCopyPenRectangleCases[] = {
    {"normal", {1, 1, 6, 5},
     ".......\n"
     ".#####.\n"
     ".#www#.\n"
     ".#www#.\n"
     ".#####.\n"
     ".......\n"},
    {"corners swapped", {6, 5, 1, 1},
     ".......\n"
     ".#####.\n"
     ".#www#.\n"
     ".#www#.\n"
     ".#####.\n"
     ".......\n"},
    {"clipped: no outline at the surface edge", {-2, 2, 4, 9},
     ".......\n"
     ".......\n"
     "####...\n"
     "www#...\n"
     "www#...\n"
     "www#...\n"},
    {"one pixel wide", {3, 1, 4, 4},
     ".......\n"
     "...#...\n"
     "...#...\n"
     "...#...\n"
     ".......\n"
     ".......\n"},
    {"empty", {2, 2, 2, 5},
     ".......\n"
     ".......\n"
     ".......\n"
     ".......\n"
     ".......\n"
     ".......\n"},
};

class CopyPenRectangle : public testing::TestWithParam<RectangleCase> {};

TEST_P(CopyPenRectangle, HasPenOutlineAndWhiteInterior) {
    const RectangleCase& c = GetParam();
    Bitmap surface(7, 6);
    DC dc(surface);
    Pen ink(kInk);
    dc.SelectObject(&ink);
    dc.Rectangle(c.rect);
    std::string picture = Picture(surface);
    // Picture prints every colour other than ink and black as '?', so this step alone would let
    // any wrong colour pass as white. The loop below checks the real colour.
    for (char& ch : picture)
        if (ch == '?') ch = 'w';
    EXPECT_EQ(picture, c.picture);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 7; ++x) {
            // A picture row is 7 characters plus a newline, hence the factor 8: pixel (2, 2) is
            // character 18, a 'w' in the normal case.
            if (c.picture[y * 8 + x] == 'w') {
                ASSERT_EQ(dc.GetPixel(x, y), RGB(255, 255, 255));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(GdiMix, CopyPenRectangle, testing::ValuesIn(kCopyPenRectangleCases), RowName());

struct BlitCase {
    const char* name;
    // Destination corner, block size, then source corner. Target pixel (px, py) takes source pixel
    // (px - x + sx, py - y + sy), provided it lies in the block and in both surfaces.
    int x, y, w, h, sx, sy;
};

// In the negative source case only target pixels (3, 2) and (4, 2) change, taking source (0, 0)
// and (1, 0). Past both right edges leaves a single pixel: target (6, 0) takes source (4, 2).
const BlitCase kBlitCases[] = {
    {"whole source", 1, 1, 5, 3, 0, 0},
    {"negative destination", -2, -1, 5, 3, 0, 0},
    {"negative source", 0, 0, 5, 3, -3, -2},
    {"oversized block", 3, 2, 100, 100, 1, 0},
    {"past both right edges", 6, 0, 4, 4, 4, 2},
    {"huge offsets", INT_MAX, INT_MIN, INT_MAX, INT_MAX, INT_MIN, INT_MAX},
    {"empty", 1, 1, 0, 2, 0, 0},
    {"source entirely left of itself", 0, 0, 3, 3, -3, 0},
};

class Blit : public testing::TestWithParam<BlitCase> {};

TEST_P(Blit, CopiesTheBlockClippedToBothSurfaces) {
    const BlitCase& c = GetParam();
    constexpr int kSrcW = 5, kSrcH = 3, kDstW = 7, kDstH = 4;
    Bitmap source(kSrcW, kSrcH);
    Paint(source, Pattern);
    DC src;
    src.SelectObject(&source);
    Bitmap target(kDstW, kDstH);
    // This colour does not occur in the source pattern, whose red starts at 10, so an untouched
    // pixel cannot be mistaken for a copied one or for black.
    target.Fill(RGB(1, 2, 3));
    DC dst(target);
    // A copy that clips away to nothing still succeeds, as the empty and huge offset cases
    // require.
    EXPECT_TRUE(dst.BitBlt(c.x, c.y, c.w, c.h, src, c.sx, c.sy));
    EXPECT_EQ(Diff(target, [&](int px, int py) {
                  // Widened before subtracting: with c.y = INT_MIN, row 0 gives by = 2^31, which
                  // overflows an int.
                  const long long bx = static_cast<long long>(px) - c.x;
                  const long long by = static_cast<long long>(py) - c.y;
                  const long long qx = bx + c.sx;
                  const long long qy = by + c.sy;
                  const bool inBlock = bx >= 0 && by >= 0 && bx < c.w && by < c.h;
                  const bool inSource = qx >= 0 && qy >= 0 && qx < kSrcW && qy < kSrcH;
                  // The narrowing casts are reached only when inSource holds, so both values
                  // already fit the 5 x 3 source.
                  return inBlock && inSource ? Pattern(static_cast<int>(qx), static_cast<int>(qy))
                                             : RGB(1, 2, 3);
              }),
              "");
}

INSTANTIATE_TEST_SUITE_P(GdiBlit, Blit, testing::ValuesIn(kBlitCases), RowName());

TEST(GdiBlit, NegativeSizeFailsAndStockBitmapBlitsItsOnePixel) {
    Bitmap target(3, 2);
    target.Fill(kInk);
    DC dst(target);
    DC memory;  // nothing selected: its 1 x 1 black stock bitmap
    // A negative size is an error and must leave the target alone, unlike a zero size, which
    // counts as success.
    EXPECT_FALSE(dst.BitBlt(0, 0, -1, 2, memory, 0, 0));
    EXPECT_FALSE(dst.BitBlt(0, 0, 2, -1, memory, 0, 0));
    EXPECT_EQ(Diff(target, [](int, int) { return kInk; }), "");

    // The block is 3 x 2 but the source has one pixel, so only (0, 0) turns black; the source is
    // neither stretched nor repeated.
    EXPECT_TRUE(dst.BitBlt(0, 0, 3, 2, memory, 0, 0));
    EXPECT_EQ(Diff(target, [](int x, int y) { return x == 0 && y == 0 ? COLORREF{0} : kInk; }), "");
}

struct OverlapCase {
    const char* name;
    int dx, dy;
};

const OverlapCase kOverlappingBlitCases[] = {
    {"down and right", 1, 2}, {"up and left", -2, -1}, {"right", 2, 0}, {"down", 0, 1}};

class OverlappingBlit : public testing::TestWithParam<OverlapCase> {};

TEST_P(OverlappingBlit, CopiesWithinOneSurface) {
    const OverlapCase& c = GetParam();
    Bitmap surface(5, 4);
    Paint(surface, Pattern);
    DC dc(surface);
    // Source and destination are the same context, so pixels must be read before the copy
    // overwrites them. For a shift of 2 to the right, (4, 0) must receive the old (2, 0); a plain
    // left-to-right copy would already have replaced that with (0, 0).
    EXPECT_TRUE(dc.BitBlt(c.dx, c.dy, 5, 4, dc, 0, 0));
    EXPECT_EQ(Diff(surface, [&](int x, int y) {
                  const int sx = x - c.dx, sy = y - c.dy;
                  // Pixels that no source pixel reaches keep their old colour, such as columns 0
                  // and 1 in the shift to the right.
                  return sx >= 0 && sy >= 0 && sx < 5 && sy < 4 ? Pattern(sx, sy) : Pattern(x, y);
              }),
              "");
}

INSTANTIATE_TEST_SUITE_P(GdiBlit, OverlappingBlit, testing::ValuesIn(kOverlappingBlitCases), RowName());

TEST(GdiSelect, ReturnsThePreviousObjectOrNullOnFailure) {
    DC memory;
    Bitmap* stock = memory.bitmap();
    ASSERT_NE(stock, nullptr);
    EXPECT_EQ(stock->width(), 1);
    EXPECT_EQ(stock->height(), 1);
    Pen* stockPen = memory.pen();
    ASSERT_NE(stockPen, nullptr);
    EXPECT_EQ(stockPen->color(), RGB(0, 0, 0));

    Bitmap first(3, 2), second(2, 3);
    EXPECT_EQ(memory.SelectObject(&first), stock);
    EXPECT_EQ(memory.SelectObject(&second), &first);
    // SelectObject is overloaded for bitmaps and pens, so a bare nullptr would be ambiguous; the
    // cast picks the bitmap version.
    EXPECT_EQ(memory.SelectObject(static_cast<Bitmap*>(nullptr)), nullptr);
    EXPECT_EQ(memory.bitmap(), &second) << "a failed selection keeps the current bitmap";
    EXPECT_EQ(memory.SelectObject(stock), &second) << "the stock bitmap can be put back";

    Pen red(RGB(255, 0, 0)), blue(RGB(0, 0, 255));
    EXPECT_EQ(memory.SelectObject(&red), stockPen);
    EXPECT_EQ(memory.SelectObject(&blue), &red);
    EXPECT_EQ(memory.SelectObject(static_cast<Pen*>(nullptr)), nullptr);
    EXPECT_EQ(memory.pen(), &blue);

    // A context on a control's store cannot be pointed at another bitmap.
    Bitmap store(4, 3);
    DC onStore(store);
    // A context built on a bitmap refuses even a valid one, returning null and keeping its own,
    // while a default-constructed context accepts it.
    EXPECT_EQ(onStore.SelectObject(&first), nullptr);
    EXPECT_EQ(onStore.bitmap(), &store);
    // (3, 2) is the last pixel of the 4 x 3 store. Reading it back through the bitmap shows that
    // the refused selection did not redirect drawing.
    onStore.SetPixel(3, 2, kInk);
    EXPECT_EQ(Bitmap::ToColor(store.Row(2)[3]), kInk);
    EXPECT_EQ(Bitmap::ToColor(first.Row(1)[2]), 0u);
}

TEST(GdiSurface, MemorySurfaceCreateAndRelease) {
    Bitmap screen(4, 4);
    DC area(screen);
    platform::MemorySurface mem;
    EXPECT_FALSE(mem.Valid());
    ASSERT_TRUE(mem.Create(area, 7, 3));
    ASSERT_TRUE(mem.Valid());
    EXPECT_EQ(mem.Dc().bitmap(), mem.bitmap());
    EXPECT_EQ(mem.bitmap()->width(), 7);
    EXPECT_EQ(mem.bitmap()->height(), 3);
    // (6, 2) is the last pixel of the 7 x 3 surface and is black from the start; (7, 2) is the
    // first one past it.
    EXPECT_EQ(mem.Dc().GetPixel(6, 2), RGB(0, 0, 0));
    EXPECT_EQ(mem.Dc().GetPixel(7, 2), platform::CLR_INVALID);

    // No Release is needed in between: a second Create swaps in a bitmap of the new size.
    ASSERT_TRUE(mem.Create(area, 2, 5)) << "creating again replaces the surface";
    EXPECT_EQ(mem.bitmap()->width(), 2);
    mem.Release();
    EXPECT_FALSE(mem.Valid());
    EXPECT_EQ(mem.bitmap(), nullptr);

    POINT p{-3, 9};
    // Device and logical coordinates coincide in this context, so the conversion leaves even a
    // negative point as it was.
    area.DPtoLP(&p);
    EXPECT_EQ(p.x, -3);
    EXPECT_EQ(p.y, 9);
}

}  // namespace
