#include <gtest/gtest.h>
#include <gmpxx.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "escape/View.h"
#include "escape/deep/ExactView.h"
#include "escape/deep/Location.h"
#include "tests/escape/Views.h"

namespace escape::deep {
namespace {

using escape::testing::MakeView;

bool SameDoubles(const View& a, const View& b) {
    auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    return same(a.offRe, b.offRe) && same(a.offIm, b.offIm) && same(a.scaleRe, b.scaleRe) &&
           same(a.scaleIm, b.scaleIm) && a.sel == b.sel && a.selPending == b.selPending;
}

struct HoldsCase {
    const char* name;
    View view;
    bool holds;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// 0.75 / (2^40 - 180) = 6.82e-13 is where x stops holding at offset 0.75.
const HoldsCase kHoldsCases[] = {
    {"default", View{}, true},
    {"seahorse_1e_12", MakeView(-0.75, 0.1, 1e-12, 1e-12), true},
    {"seahorse_7e_13", MakeView(-0.75, 0.1, 7e-13, 7e-13), true},
    {"seahorse_6e_13", MakeView(-0.75, 0.1, 6e-13, 6e-13), false},
    {"seahorse_1e_15", MakeView(-0.75, 0.1, 1e-15, 1e-15), false},
    {"mirrored_deep", MakeView(-0.75, 0.1, -1e-15, 1e-15), false},
    {"only_y_deep", MakeView(-0.75, 0.1, 1e-3, 1e-15), false},
    {"only_x_deep_stretched", MakeView(-0.75, 0.1, 1e-15, 1e-3), false},
    // Every pixel shows the offset itself: the grid is exact.
    {"zero_scales", MakeView(-0.75, 0.1, 0.0, 0.0), true},
    {"zero_x_deep_y", MakeView(-0.75, 0.1, 0.0, 1e-15), false},
    // Near zero the coordinates are as small as the step.
    {"origin_1e_300", MakeView(0.0, 0.0, 1e-300, 1e-300), true},
    {"subnormal_step", MakeView(0.0, 0.0, 1e-310, 1e-3), false},
    {"smallest_normal_step", MakeView(0.0, 0.0, DBL_MIN, 1e-3), true},
    // Zoomed out past the doubles: the described loop's own pictures.
    {"infinite_scale", MakeView(0.0, 0.0, kInf, kInf), true},
    {"nan_offset", MakeView(kNaN, 0.0, 1e-20, 0.01), true},
};

class HoldsCases : public ::testing::TestWithParam<HoldsCase> {};

TEST_P(HoldsCases, DecideTheEngine) {
    const HoldsCase& c = GetParam();
    EXPECT_EQ(DoubleGridHolds(c.view), c.holds);
    EXPECT_EQ(Location(c.view).Deep(), !c.holds);
    EXPECT_TRUE(SameDoubles(Location(c.view).view(), c.view)) << "a double view is kept as it is";
}

INSTANTIATE_TEST_SUITE_P(Views, HoldsCases, ::testing::ValuesIn(kHoldsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NearestDouble, RoundsAsIeeeArithmeticDoes) {
    EXPECT_EQ(NearestDouble(mpq_class(1, 10)), 0.1);
    EXPECT_EQ(NearestDouble(mpq_class(-2, 3)), -2.0 / 3.0);
    EXPECT_EQ(NearestDouble(mpq_class(1, 3) * mpq_class(1e-300) * mpq_class(1e-10)), 1e-300 / 3.0 * 1e-10)
        << "into the subnormals";
    // 1 + 2^-53 lies halfway between 1 and the next double: ties go to even.
    const mpq_class half = mpq_class(1) + mpq_class(1) / mpq_class(mpz_class(1) << 53);
    EXPECT_EQ(NearestDouble(half), 1.0);
    EXPECT_EQ(NearestDouble(half + mpq_class(1) / mpq_class(mpz_class(1) << 60)), 1.0 + 0x1p-52);
    const mpq_class beyond = mpq_class(DBL_MAX) * 2;
    EXPECT_EQ(NearestDouble(beyond), kInf);
    EXPECT_EQ(NearestDouble(-beyond), -kInf);
    const mpq_class halfSmallest(mpz_class(1), mpz_class(1) << 1075);
    EXPECT_EQ(NearestDouble(halfSmallest), 0.0) << "half the smallest subnormal, to even";
    EXPECT_EQ(NearestDouble(halfSmallest * 3), 0x1p-1073);
}

// The window's Draw and Zoom Out on a Location and on a plain double View
// side by side: while the views hold they must be the same bits.
TEST(Location, WhileTheGridHoldsItIsTheDoubleViewBitForBit) {
    std::mt19937 random(20240607);
    std::uniform_int_distribution<int> x(1, kPictureWidth - 1), y(1, kPictureHeight - 1), action(0, 9);
    Location location;
    View plain;
    for (int step = 0; step < 300; ++step) {
        const int a = action(random);
        if (a == 0) {
            location.ZoomOut();
            escape::ZoomOut(plain);
        } else {
            // A selection pending or not; zooms of any shape, mirrored too,
            // but mostly wide so the view stays shallow.
            if (a > 2) {
                const platform::RECT sel{x(random), y(random), x(random), y(random)};
                location.sel() = sel;
                plain.sel = sel;
                location.selPending() = 1;
                plain.selPending = 1;
            }
            location.UpdateView();
            View next = plain;
            escape::UpdateView(next);
            if (!DoubleGridHolds(next)) {
                // Start again wherever the zoom went too deep.
                location = Location();
                plain = View{};
                continue;
            }
            plain = next;
        }
        ASSERT_FALSE(location.Deep()) << "step " << step;
        ASSERT_TRUE(SameDoubles(location.view(), plain)) << "step " << step;
        ASSERT_EQ(location.PlaneValue(359, 347), (std::complex<double>(PlaneRe(plain, 359), PlaneIm(plain, 347))));
    }
}

// The zoom written from its formula in rational arithmetic, apart from the
// engine: centre to the selection's (truncated) centre measured with the old
// scales, then scales times the signed size over 360 and 348.
struct RationalView {
    mpq_class offRe, offIm, scaleRe, scaleIm;

    void Select(const platform::RECT& s) {
        const long cx = (static_cast<long>(s.left) + s.right) / 2;
        const long cy = (static_cast<long>(s.top) + s.bottom) / 2;
        offRe += mpq_class(cx - 180) * scaleRe;
        offIm += mpq_class(cy - 174) * scaleIm;
        scaleRe = scaleRe * (s.right - s.left) / 360;
        scaleIm = scaleIm * (s.bottom - s.top) / 348;
    }
    void ZoomOut() {
        scaleRe *= 10;
        scaleIm *= 10;
    }
};

TEST(Location, DeepZoomsAreExactForAHundredRandomSelections) {
    const View start = MakeView(-0.7436438870371587, 0.13182590420531197, 3e-30, 2e-30);
    RationalView model{mpq_class(start.offRe), mpq_class(start.offIm), mpq_class(start.scaleRe),
                       mpq_class(start.scaleIm)};
    Location location(start);
    ASSERT_TRUE(location.Deep());

    std::mt19937 random(97);
    // Mostly inside the picture, as the mouse makes them; some beyond, where
    // sums of edges go negative and halves truncate toward zero.
    std::uniform_int_distribution<int> x(-40, kPictureWidth + 40), y(-40, kPictureHeight + 40), action(0, 4);
    int selections = 0, mirrored = 0, zoomOuts = 0;
    while (selections < 100) {
        if (action(random) == 0) {
            location.ZoomOut();
            model.ZoomOut();
            ++zoomOuts;
        } else {
            platform::RECT sel{x(random), y(random), x(random), y(random)};
            if (sel.left == sel.right || sel.top == sel.bottom) continue;  // zero sizes apart, below
            location.sel() = sel;
            location.selPending() = 1;
            location.UpdateView();
            model.Select(sel);
            mirrored += sel.right < sel.left || sel.bottom < sel.top;
            ++selections;
        }
        ASSERT_TRUE(location.Deep()) << "selection " << selections;
        const ExactView& v = *location.exact();
        ASSERT_EQ(v.offRe, model.offRe) << "selection " << selections;
        ASSERT_EQ(v.offIm, model.offIm) << "selection " << selections;
        ASSERT_EQ(v.scaleRe, model.scaleRe) << "selection " << selections;
        ASSERT_EQ(v.scaleIm, model.scaleIm) << "selection " << selections;
        EXPECT_EQ(location.view().selPending, 0);
        EXPECT_EQ(location.view().offRe, model.offRe.get_d() == 0 ? 0.0 : NearestDouble(model.offRe));
    }
    EXPECT_GT(mirrored, 20);
    EXPECT_GT(zoomOuts, 10);
    // The last pixel's value, as a Mandelbrot draw leaves it in g_c.
    const mpq_class lastRe = model.offRe + 179 * model.scaleRe;
    const mpq_class lastIm = model.offIm + 173 * model.scaleIm;
    EXPECT_EQ(location.PlaneValue(359, 347), (std::complex<double>(NearestDouble(lastRe), NearestDouble(lastIm))));
}

TEST(Location, ZeroSizedSelectionsKeepTheDeepPoint) {
    const View start = MakeView(-0.75, 0.1, 1e-20, 1e-20);
    for (const platform::RECT sel : {platform::RECT{100, 50, 100, 250}, platform::RECT{20, 60, 300, 60},
                                     platform::RECT{77, 77, 77, 77}}) {
        Location location(start);
        location.sel() = sel;
        location.selPending() = 1;
        location.UpdateView();
        RationalView model{mpq_class(-0.75), mpq_class(0.1), mpq_class(1e-20), mpq_class(1e-20)};
        model.Select(sel);
        ASSERT_TRUE(location.Deep());
        EXPECT_EQ(location.exact()->offRe, model.offRe);
        EXPECT_EQ(location.exact()->offIm, model.offIm);
        EXPECT_EQ(location.exact()->scaleRe, model.scaleRe);
        EXPECT_EQ(location.exact()->scaleIm, model.scaleIm);
        // However far out: a zero step stays zero, and the offset on that
        // axis is no double, so the view stays exact.
        for (int i = 0; i < 40; ++i) location.ZoomOut();
        ASSERT_TRUE(location.Deep());
        EXPECT_EQ(location.exact()->offRe, model.offRe);
    }
}

TEST(Location, TheSwitchIntoTheDeepRangeStartsFromTheLastDoubleView) {
    // Zoom toward the seahorse valley by fifths; the double path up to the
    // switch, then the same zoom exactly from the last double view.
    const platform::RECT fifth{144, 139, 216, 209};  // centre (180, 174), 72 x 70
    Location location(MakeView(-0.7436438870371587, 0.13182590420531197, 1e-6, 1e-6));
    View plain = location.view();
    int zooms = 0;
    while (!location.Deep()) {
        ASSERT_LT(zooms, 40);
        location.sel() = fifth;
        location.selPending() = 1;
        plain.sel = fifth;
        plain.selPending = 1;
        location.UpdateView();
        View next = plain;
        escape::UpdateView(next);
        ++zooms;
        if (location.Deep()) {
            EXPECT_FALSE(DoubleGridHolds(next)) << "the double path went deep at the same zoom";
            RationalView model{mpq_class(plain.offRe), mpq_class(plain.offIm), mpq_class(plain.scaleRe),
                               mpq_class(plain.scaleIm)};
            model.Select(fifth);
            EXPECT_EQ(location.exact()->offRe, model.offRe);
            EXPECT_EQ(location.exact()->scaleRe, model.scaleRe);
            EXPECT_EQ(location.exact()->offIm, model.offIm);
            EXPECT_EQ(location.exact()->scaleIm, model.scaleIm);
        } else {
            ASSERT_TRUE(SameDoubles(location.view(), next)) << "zoom " << zooms;
            plain = next;
        }
    }
    EXPECT_GT(zooms, 3);

    // Out again: the zoom-outs of ten do not undo fifths, so the view holds
    // again as the nearest doubles of its exact value.
    while (location.Deep()) location.ZoomOut();
    EXPECT_TRUE(DoubleGridHolds(location.view()));
}

TEST(Location, TenZoomsInAndTenOutOfTenComeBackExactly) {
    // A tenfold drag: 36 pixels wide (x exactly a tenth), 35 high (348 / 10
    // is no whole number of pixels, and no product of h / 348 has a five in
    // its denominator, so no drag makes y exactly a tenth). The double path
    // rounds at every zoom; the deep one does not.
    const platform::RECT tenth{162, 157, 198, 192};  // centre (180, 174)
    const View start = MakeView(-0.10109636384562, 0.95628651080914, 1e-20, 1e-20);
    Location location(start);
    for (int i = 0; i < 10; ++i) {
        location.sel() = tenth;
        location.selPending() = 1;
        location.UpdateView();
        ASSERT_TRUE(location.Deep());
    }
    for (int i = 0; i < 10; ++i) {
        // Zoom Out, then the draw's update with nothing selected.
        location.ZoomOut();
        location.UpdateView();
    }
    ASSERT_TRUE(location.Deep());
    const ExactView& back = *location.exact();
    EXPECT_EQ(back.offRe, mpq_class(start.offRe));
    EXPECT_EQ(back.offIm, mpq_class(start.offIm));
    EXPECT_EQ(back.scaleRe, mpq_class(start.scaleRe));
    mpq_class y(start.scaleIm);
    mpq_class widening(350, 348);  // GMP takes only canonical fractions
    widening.canonicalize();
    for (int i = 0; i < 10; ++i) y *= widening;
    EXPECT_EQ(back.scaleIm, y);
}

TEST(Location, LeavingTheDeepRangeGivesTheDoubleViewItCameFrom) {
    // A deep view whose tenfold widening is exactly a double view that holds:
    // Zoom Out must hand over that very view, bit for bit.
    const View shallow = MakeView(-0.7436438870371587, 0.13182590420531197, 6e-12, 5e-12);
    ASSERT_TRUE(DoubleGridHolds(shallow));
    ExactView tenth = ExactOf(shallow);
    tenth.scaleRe /= 10;
    tenth.scaleIm /= 10;
    Location location(tenth);
    ASSERT_TRUE(location.Deep());
    location.ZoomOut();
    ASSERT_FALSE(location.Deep());
    View expected = shallow;
    EXPECT_TRUE(SameDoubles(location.view(), expected));
    // And the next zoom out is the described double one.
    location.ZoomOut();
    escape::ZoomOut(expected);
    EXPECT_TRUE(SameDoubles(location.view(), expected));
}

}  // namespace
}  // namespace escape::deep
