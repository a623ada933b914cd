/*
 * Tests the text form of a place: fractal, centre, scale, iteration limit and constant.
 * FormatPlace writes it and ParsePlace reads it back into a Place. Views that doubles hold must
 * return bit for bit. Deep views may return as slightly different rationals, because decimals
 * cannot write thirds, so they are compared after rounding to the reference's bits and by the
 * pixels they give. A table of altered texts then checks the status and line number of each
 * refusal, and that a refused text leaves the Place as it was.
 */
#include <gtest/gtest.h>
#include <gmpxx.h>
#include <mpfr.h>

#include <cstring>
#include <string>
#include <vector>

#include "escape/EscapeKernel.h"
#include "escape/deep/DeepEngine.h"
#include "escape/deep/ExactView.h"
#include "escape/deep/Frame.h"
#include "escape/deep/Location.h"
#include "escape/deep/Place.h"
#include "tests/escape/deep/MpfrOracle.h"

namespace escape::deep {
namespace {

// Compares representations, so 0.0 and -0.0 differ here although == calls them equal.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

using testing::TenToMinus;

// A deep view as zooms leave one: thirds and 348ths in its exact values,
// which no decimal writes out.
Place DeepPlace(int depth, Fractal fractal = Fractal::Mandelbrot) {
    ExactView v{mpq_class(-0.7766105925997018), mpq_class(0.13460896167502817), TenToMinus(depth), TenToMinus(depth)};
    // The offsets move by fractions of the original step, so these two lines must come before the
    // scales are changed. The fractions used here are all in lowest terms, as GMP arithmetic
    // needs.
    v.offRe += mpq_class(1, 3) * v.scaleRe;
    v.offIm -= mpq_class(7, 348) * v.scaleIm;
    v.scaleRe *= mpq_class(2, 3);
    v.scaleIm *= mpq_class(-101, 348);  // mirrored and stretched
    Place place;
    place.fractal = fractal;
    place.location = Location(v);
    place.iter = 2500;
    place.c = {-0.12, 0.75};
    return place;
}

// q rounded to the given bits, as a rational again.
mpq_class Rounded(const mpq_class& q, long bits) {
    // The only rounding happens in mpfr_set_q; turning the result back into a rational is exact.
    // With 4 bits, 1/3 becomes 11/32, which is nearer than 10/32.
    mpfr_t x;
    mpfr_init2(x, bits);
    mpfr_set_q(x, q.get_mpq_t(), MPFR_RNDN);
    mpq_class r;
    mpfr_get_q(r.get_mpq_t(), x);
    mpfr_clear(x);
    return r;
}

// What the deep engine draws a view from: its centre and scales at the
// reference's bits.
void ExpectSameEngineInputs(const ExactView& a, const ExactView& b) {
    const long bits = ReferenceBits(a);
    // Values rounded to different precisions could not be compared, so a mismatch ends this
    // helper. ASSERT returns from the helper alone, and the calling test goes on.
    ASSERT_EQ(ReferenceBits(b), bits);
    EXPECT_EQ(Rounded(a.offRe, bits), Rounded(b.offRe, bits));
    EXPECT_EQ(Rounded(a.offIm, bits), Rounded(b.offIm, bits));
    EXPECT_EQ(Rounded(a.scaleRe, bits), Rounded(b.scaleRe, bits));
    EXPECT_EQ(Rounded(a.scaleIm, bits), Rounded(b.scaleIm, bits));
}

// Takes the row reports and drops them: Pixels reads its buffer only after the whole computation
// has returned.
class IgnoredRows final : public RowSink {
public:
    void RowReady(int) override {}
};

// Draws the place in full, so two places can be compared by their pictures even where their exact
// rationals differ.
std::vector<std::int32_t> Pixels(const Place& place) {
    std::vector<std::int32_t> k(kPixelCount);
    IgnoredRows sink;
    EXPECT_EQ(ComputeDeepRows(place.fractal, place.location, place.c, place.iter, k.data(), kPictureWidth, 0, sink),
              DeepStatus::Done);
    return k;
}

TEST(Place, TheDefaultViewReadsAsItIsWritten) {
    Place place;
    EXPECT_EQ(FormatPlace(place),
              "Quorbin view\nfractal Mandelbrot\ncentre 0 0\nscale 0.01 0.01\niter 100\nc 0.4 0.4\n");
}

TEST(Place, AViewThatHoldsComesBackAsTheSameDoubles) {
    View v;
    v.offRe = -0.7436438870371587;
    v.offIm = 0.1;  // no double is a tenth: the shortest digits must still read back
    // Steps this size are still wide enough for doubles near this centre, which the check on Deep
    // below confirms before the trip through text.
    v.scaleRe = 3.3e-11;
    v.scaleIm = -1.0 / 3.0 * 1e-9;
    Place place;
    place.fractal = Fractal::Julia;
    place.location = Location(v);
    // A negative limit is kept as it is by the text, not clamped or refused.
    place.iter = -7;
    place.c = {-0.8, 0.156};
    ASSERT_FALSE(place.location.Deep());
    Place back;
    ASSERT_EQ(ParsePlace(FormatPlace(place), back).status, PlaceStatus::Ok);
    EXPECT_FALSE(back.location.Deep());
    EXPECT_EQ(back.fractal, Fractal::Julia);
    EXPECT_EQ(back.iter, -7);
    EXPECT_TRUE(SameBits(back.c.real(), -0.8) && SameBits(back.c.imag(), 0.156));
    const View& w = back.location.view();
    EXPECT_TRUE(SameBits(w.offRe, v.offRe) && SameBits(w.offIm, v.offIm) && SameBits(w.scaleRe, v.scaleRe) &&
                SameBits(w.scaleIm, v.scaleIm));
}

TEST(Place, ADeepViewComesBackToTheSamePixels) {
    for (Fractal fractal : {Fractal::Mandelbrot, Fractal::Julia}) {
        const Place place = DeepPlace(40, fractal);
        ASSERT_TRUE(place.location.Deep());
        const std::string text = FormatPlace(place);
        Place back;
        ASSERT_EQ(ParsePlace(text, back).status, PlaceStatus::Ok) << text;
        ASSERT_TRUE(back.location.Deep());
        // Writing the parsed place again must give the same text, so repeated saving and loading
        // does not drift even though the first writing rounds.
        EXPECT_EQ(FormatPlace(back), text);
        ExpectSameEngineInputs(*back.location.exact(), *place.location.exact());
        EXPECT_EQ(Pixels(back), Pixels(place)) << text;
    }
}

TEST(Place, ViewsPastTheDoublesKeepTheirDigits) {
    // Steps of 1e-1000 and 1e-5000 are far below the smallest double, so a detour through double
    // would turn them into zero. The length check allows a tenth of slack on two centre numbers of
    // about depth digits each: at depth 1000 the text must exceed 1800 characters.
    for (int depth : {300, 1000, 5000}) {
        const Place place = DeepPlace(depth);
        const std::string text = FormatPlace(place);
        Place back;
        ASSERT_EQ(ParsePlace(text, back).status, PlaceStatus::Ok);
        EXPECT_EQ(FormatPlace(back), text) << "depth " << depth;
        ExpectSameEngineInputs(*back.location.exact(), *place.location.exact());
        // The centre carries the reference's bits, about 0.3 digits each.
        EXPECT_GT(text.size(), static_cast<std::size_t>(depth * 2 * 9 / 10)) << text;
    }
}

TEST(Place, TheTextMayBeSpacedAndOrderedFreely) {
    // Mixes blank lines, CRLF ends, extra spaces, fields out of order, a lower-case fractal name,
    // plus signs, a number without a leading digit and exponents with padding zeros. The last
    // number, -0.25e+1, must read as -2.5.
    const std::string text =
        "\r\n  Quorbin   view \r\n\r\n iter +300\r\n"
        "c  -0.12 0.75\r\nscale 1E-3 -2.5e-003\r\n  fractal julia\r\ncentre +.5 -0.25e+1\r\n";
    Place place;
    ASSERT_EQ(ParsePlace(text, place).status, PlaceStatus::Ok);
    EXPECT_EQ(place.fractal, Fractal::Julia);
    EXPECT_EQ(place.iter, 300);
    ASSERT_FALSE(place.location.Deep());
    EXPECT_EQ(place.location.view().offRe, 0.5);
    EXPECT_EQ(place.location.view().offIm, -2.5);
    EXPECT_EQ(place.location.view().scaleIm, -0.0025);
}

// One row of the table below. A line of 0 means that no single line is to blame, as when a field
// is missing or the text is too long.
struct BadText {
    const char* name;
    std::string text;
    PlaceStatus status;
    int line;
};

const std::string kGood = "Quorbin view\nfractal Mandelbrot\ncentre 0 0\nscale 0.01 0.01\niter 100\nc 0.4 0.4\n";

// Swaps the rest of a line, from the first match up to but not including its newline, so later
// line numbers stay the same. The pattern must occur in kGood, or replace throws. It must also
// match first where it is meant to: "c 0.4" is used because a bare "c" would already match inside
// "fractal".
std::string Replace(const std::string& line, const std::string& with) {
    std::string s = kGood;
    const std::size_t at = s.find(line);
    return s.replace(at, s.find('\n', at) - at, with);
}

// Some rows sit right at a limit: 1e-1000000 is accepted while 1e-1000001 is refused, and
// 2147483648 is one more than a 32-bit signed integer holds.
const BadText kBadTexts[] = {
    {"empty", "", PlaceStatus::NotAView, 0},
    {"other_text", "hello\n" + kGood, PlaceStatus::NotAView, 0},
    {"unknown_field", kGood + "zoom 2\n", PlaceStatus::UnknownLine, 7},
    {"repeated_field", kGood + "iter 5\n", PlaceStatus::RepeatedLine, 7},
    {"missing_field", Replace("c 0.4", ""), PlaceStatus::MissingLine, 0},
    {"fractal_koch", Replace("fractal", "fractal Koch"), PlaceStatus::BadFractal, 2},
    {"one_number", Replace("centre", "centre 0.5"), PlaceStatus::BadNumber, 3},
    {"three_numbers", Replace("scale", "scale 1 2 3"), PlaceStatus::BadNumber, 4},
    {"two_points", Replace("centre", "centre 1.2.3 0"), PlaceStatus::BadNumber, 3},
    {"letters", Replace("centre", "centre 0x10 0"), PlaceStatus::BadNumber, 3},
    {"bare_exponent", Replace("scale", "scale 1e 1"), PlaceStatus::BadNumber, 4},
    {"double_sign", Replace("scale", "scale 1e+-5 1"), PlaceStatus::BadNumber, 4},
    {"no_digits", Replace("c 0.4", "c . 0"), PlaceStatus::BadNumber, 6},
    {"infinity", Replace("c 0.4", "c inf 0"), PlaceStatus::BadNumber, 6},
    {"too_far", Replace("centre", "centre 1e301 0"), PlaceStatus::OutOfRange, 3},
    {"deepest", Replace("scale", "scale 1e-1000000 1e-2"), PlaceStatus::Ok, 0},
    {"too_deep", Replace("scale", "scale 1e-1000001 1e-3"), PlaceStatus::OutOfRange, 4},
    {"huge_exponent", Replace("scale", "scale 1e-99999999999999999999 1"), PlaceStatus::OutOfRange, 4},
    {"iter_fraction", Replace("iter", "iter 2.5"), PlaceStatus::BadIter, 5},
    {"iter_too_big", Replace("iter", "iter 2147483648"), PlaceStatus::BadIter, 5},
    {"iter_double_sign", Replace("iter", "iter +-3"), PlaceStatus::BadIter, 5},
    {"too_long", kGood + std::string(5u << 20, ' '), PlaceStatus::TooLong, 0},
};

class BadTexts : public ::testing::TestWithParam<BadText> {};

TEST_P(BadTexts, AreRefusedAndLeaveThePlaceAsItWas) {
    const BadText& bad = GetParam();
    // Starts from a deep place rather than the default one, so a field overwritten before the
    // refusal would show in the text compared at the end.
    Place place = DeepPlace(50);
    const std::string before = FormatPlace(place);
    const PlaceParse result = ParsePlace(bad.text, place);
    EXPECT_EQ(result.status, bad.status);
    EXPECT_EQ(result.line, bad.line);
    // The accepted row has rightly replaced the place, so the checks on the message and on the
    // unchanged place do not apply to it.
    if (bad.status == PlaceStatus::Ok) return;  // the edge of what is refused
    EXPECT_FALSE(result.Message().empty());
    if (bad.line > 0) {
        EXPECT_NE(result.Message().find("Line " + std::to_string(bad.line)), std::string::npos) << result.Message();
    }
    EXPECT_EQ(FormatPlace(place), before);
}

// The name field becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Texts, BadTexts, ::testing::ValuesIn(kBadTexts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace escape::deep
