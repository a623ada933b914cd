#include "escape/deep/Location.h"

#include <cfloat>
#include <cmath>
#include <cstddef>

#include "escape/deep/ExactView.h"

namespace escape::deep {

namespace {

// One axis of DoubleGridHolds; `reach` is how far a pixel lies from the
// reference pixel at most (180 along x, 174 along y).
bool AxisHolds(double off, double scale, int reach) {
    if (!std::isfinite(off) || !std::isfinite(scale)) return true;
    if (scale == 0.0) return true;
    const double step = std::fabs(scale);
    if (step < DBL_MIN) return false;
    // step >= 2^-40 (|off| + reach step), without the sum overflowing.
    return step * (0x1p40 - reach) >= std::fabs(off);
}

// The same for an exact axis and its nearest doubles: a step that rounds to
// zero, or a zero step at an offset no double holds, draws a different grid.
bool ExactAxisHolds(const mpq_class& off, const mpq_class& scale, double offNearest, double scaleNearest,
                    int reach) {
    if (scale == 0) return std::isfinite(offNearest) ? off == mpq_class(offNearest) : true;
    if (scaleNearest == 0.0) return false;
    return AxisHolds(offNearest, scaleNearest, reach);
}

bool AllFinite(const View& v) {
    return std::isfinite(v.offRe) && std::isfinite(v.offIm) && std::isfinite(v.scaleRe) &&
           std::isfinite(v.scaleIm);
}

// The selection's zoom of UpdateView (escape/View.cpp), exactly.
void ExactUpdate(ExactView& v, const platform::RECT& s) {
    // Integers below 2^33 in magnitude: exact as doubles, whatever the width
    // of long (32 bits on Windows).
    const std::int64_t cx = (std::int64_t{s.left} + s.right) / 2;
    const std::int64_t cy = (std::int64_t{s.top} + s.bottom) / 2;
    mpq_class newOffRe = mpq_class(static_cast<double>(cx - kReferenceX)) * v.scaleRe + v.offRe;
    mpq_class newOffIm = mpq_class(static_cast<double>(cy - kReferenceY)) * v.scaleIm + v.offIm;
    v.scaleRe = mpq_class(static_cast<double>(std::int64_t{s.right} - s.left)) * v.scaleRe / kPictureWidth;
    v.offRe = std::move(newOffRe);
    v.scaleIm = mpq_class(static_cast<double>(std::int64_t{s.bottom} - s.top)) * v.scaleIm / kPictureHeight;
    v.offIm = std::move(newOffIm);
}

}  // namespace

bool DoubleGridHolds(const View& view) {
    return AxisHolds(view.offRe, view.scaleRe, kReferenceX) && AxisHolds(view.offIm, view.scaleIm, kReferenceY);
}

ExactView ExactOf(const View& view) {
    return {mpq_class(view.offRe), mpq_class(view.offIm), mpq_class(view.scaleRe), mpq_class(view.scaleIm)};
}

double NearestDouble(const mpq_class& q) {
    const int sign = sgn(q);
    if (sign == 0) return 0.0;
    mpz_class num = abs(q.get_num());
    const mpz_class& den = q.get_den();
    // q = num / den; look for Q = round(q / 2^e) with 2^52 <= Q < 2^53, or
    // the subnormals' fixed e = -1074.
    auto bits = [](const mpz_class& z) { return static_cast<long>(mpz_sizeinbase(z.get_mpz_t(), 2)); };
    long e = bits(num) - bits(den) - 53;
    mpz_class quotient, remainder, scaledNum, scaledDen;
    auto divide = [&] {
        scaledNum = num;
        scaledDen = den;
        if (e < 0) mpz_mul_2exp(scaledNum.get_mpz_t(), scaledNum.get_mpz_t(), static_cast<unsigned long>(-e));
        if (e > 0) mpz_mul_2exp(scaledDen.get_mpz_t(), scaledDen.get_mpz_t(), static_cast<unsigned long>(e));
        mpz_tdiv_qr(quotient.get_mpz_t(), remainder.get_mpz_t(), scaledNum.get_mpz_t(), scaledDen.get_mpz_t());
    };
    divide();
    if (bits(quotient) > 53) {
        ++e;
        divide();
    }
    if (e < -1074) {
        e = -1074;
        divide();
    }
    // Half to even.
    const int half = cmp(2 * remainder, scaledDen);
    if (half > 0 || (half == 0 && mpz_odd_p(quotient.get_mpz_t()))) ++quotient;
    if (e > DBL_MAX_EXP) return sign * HUGE_VAL;
    // quotient <= 2^53 is exact as a double; ldexp is exact or overflows.
    return sign * std::ldexp(quotient.get_d(), static_cast<int>(e));
}

mpq_class ExactPlaneRe(const ExactView& view, int pictureX) {
    return mpq_class(pictureX - kReferenceX) * view.scaleRe + view.offRe;
}

mpq_class ExactPlaneIm(const ExactView& view, int pictureY) {
    return mpq_class(pictureY - kReferenceY) * view.scaleIm + view.offIm;
}

Location::Location() = default;

Location::Location(const View& view) : view_(view) {
    if (!DoubleGridHolds(view)) exact_ = std::make_unique<ExactView>(ExactOf(view));
}

Location::Location(const ExactView& exact) { Settle(std::make_unique<ExactView>(exact)); }

Location::Location(const Location& other)
    : view_(other.view_), exact_(other.exact_ ? std::make_unique<ExactView>(*other.exact_) : nullptr) {}

Location& Location::operator=(const Location& other) {
    if (this != &other) {
        view_ = other.view_;
        exact_ = other.exact_ ? std::make_unique<ExactView>(*other.exact_) : nullptr;
    }
    return *this;
}

Location::Location(Location&& other) noexcept = default;
Location& Location::operator=(Location&& other) noexcept = default;
Location::~Location() = default;

bool Location::SameView(const Location& other) const {
    if (Deep() != other.Deep()) return false;
    if (Deep())
        return exact_->offRe == other.exact_->offRe && exact_->offIm == other.exact_->offIm &&
               exact_->scaleRe == other.exact_->scaleRe && exact_->scaleIm == other.exact_->scaleIm;
    return view_.offRe == other.view_.offRe && view_.offIm == other.view_.offIm &&
           view_.scaleRe == other.view_.scaleRe && view_.scaleIm == other.view_.scaleIm;
}

void Location::Settle(std::unique_ptr<ExactView> exact) {
    View nearest = view_;
    nearest.offRe = NearestDouble(exact->offRe);
    nearest.offIm = NearestDouble(exact->offIm);
    nearest.scaleRe = NearestDouble(exact->scaleRe);
    nearest.scaleIm = NearestDouble(exact->scaleIm);
    view_ = nearest;
    const bool holds = ExactAxisHolds(exact->offRe, exact->scaleRe, nearest.offRe, nearest.scaleRe, kReferenceX) &&
                       ExactAxisHolds(exact->offIm, exact->scaleIm, nearest.offIm, nearest.scaleIm, kReferenceY);
    exact_ = holds ? nullptr : std::move(exact);
}

void Location::UpdateView() {
    if (view_.selPending == 0) view_.sel = {0, 0, kPictureWidth, kPictureHeight};
    if (!exact_) {
        View next = view_;
        escape::UpdateView(next);
        if (DoubleGridHolds(next) || !AllFinite(view_)) {
            view_ = next;
            return;
        }
        // Past the double grid: the same zoom, exactly, from the view as it
        // was. It stays deep at least until the next zoom.
        auto exact = std::make_unique<ExactView>(ExactOf(view_));
        ExactUpdate(*exact, view_.sel);
        view_.selPending = 0;
        view_.offRe = NearestDouble(exact->offRe);
        view_.offIm = NearestDouble(exact->offIm);
        view_.scaleRe = NearestDouble(exact->scaleRe);
        view_.scaleIm = NearestDouble(exact->scaleIm);
        exact_ = std::move(exact);
        return;
    }
    ExactUpdate(*exact_, view_.sel);
    view_.selPending = 0;
    Settle(std::move(exact_));
}

void Location::ZoomOut() {
    if (!exact_) {
        View next = view_;
        escape::ZoomOut(next);
        if (DoubleGridHolds(next) || !AllFinite(view_)) {
            view_ = next;
            return;
        }
        exact_ = std::make_unique<ExactView>(ExactOf(view_));
    }
    exact_->scaleRe *= 10;
    exact_->scaleIm *= 10;
    Settle(std::move(exact_));
}

std::complex<double> Location::PlaneValue(int pictureX, int pictureY) const {
    if (!exact_) return {PlaneRe(view_, pictureX), PlaneIm(view_, pictureY)};
    return {NearestDouble(ExactPlaneRe(*exact_, pictureX)), NearestDouble(ExactPlaneIm(*exact_, pictureY))};
}

}  // namespace escape::deep
