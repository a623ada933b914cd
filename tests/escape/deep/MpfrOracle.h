// The oracle of the deep engine's tests, written from the formula and not
// from the engine: the described loop on a pixel's exact plane value in MPFR,
// and the places on the boundary the tests look at, found by Newton's method.
#pragma once

#include <gmpxx.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <utility>

namespace escape::deep::testing {

// 10^-depth, exactly.
inline mpq_class TenToMinus(int depth) {
    mpz_class power;
    mpz_ui_pow_ui(power.get_mpz_t(), 10, static_cast<unsigned long>(depth));
    return mpq_class(mpz_class(1), power);
}

class Real {
public:
    explicit Real(long bits) { mpfr_init2(x_, bits); }
    Real(long bits, const mpq_class& q) : Real(bits) { mpfr_set_q(x_, q.get_mpq_t(), MPFR_RNDN); }
    ~Real() { mpfr_clear(x_); }
    Real(const Real&) = delete;
    Real& operator=(const Real&) = delete;
    operator mpfr_ptr() { return x_; }

private:
    mpfr_t x_;
};

// k steps z -> z*z + c from z0 after which z was still within the disc of
// radius 2 (x^2 + y^2 <= 4), iter at most, at `bits` bits throughout.
inline std::int32_t MpfrCount(const mpq_class& z0Re, const mpq_class& z0Im, const mpq_class& cRe,
                              const mpq_class& cIm, std::int32_t iter, long bits) {
    Real x(bits, z0Re), y(bits, z0Im), a(bits, cRe), b(bits, cIm);
    Real xx(bits), yy(bits), xy(bits), r2(bits);
    mpfr_sqr(xx, x, MPFR_RNDN);
    mpfr_sqr(yy, y, MPFR_RNDN);
    std::int32_t k = 0;
    while (k < iter) {
        mpfr_mul(xy, x, y, MPFR_RNDN);
        mpfr_sub(x, xx, yy, MPFR_RNDN);
        mpfr_add(x, x, a, MPFR_RNDN);
        mpfr_mul_2ui(xy, xy, 1, MPFR_RNDN);
        mpfr_add(y, xy, b, MPFR_RNDN);
        mpfr_sqr(xx, x, MPFR_RNDN);
        mpfr_sqr(yy, y, MPFR_RNDN);
        mpfr_add(r2, xx, yy, MPFR_RNDN);
        if (mpfr_cmp_ui(r2, 4) > 0) break;
        ++k;
    }
    return k;
}

// Newton's method from a guess good to a few digits doubles them each round.
inline int NewtonRounds(long bits) { return 16 + static_cast<int>(std::bit_width(static_cast<unsigned long>(bits))); }

// Complex arithmetic on MPFR pairs, enough for Newton's method.
class Complex {
public:
    explicit Complex(long bits) : re_(bits), im_(bits), t_(bits), u_(bits), v_(bits) {}
    mpfr_ptr re() { return re_; }
    mpfr_ptr im() { return im_; }
    void Set(Complex& other) {
        mpfr_set(re_, other.re_, MPFR_RNDN);
        mpfr_set(im_, other.im_, MPFR_RNDN);
    }
    void Set(double re, double im) {
        mpfr_set_d(re_, re, MPFR_RNDN);
        mpfr_set_d(im_, im, MPFR_RNDN);
    }
    // this = this * o.
    void Mul(Complex& o) {
        mpfr_mul(t_, re_, o.re_, MPFR_RNDN);
        mpfr_mul(u_, im_, o.im_, MPFR_RNDN);
        mpfr_mul(v_, re_, o.im_, MPFR_RNDN);
        mpfr_mul(im_, im_, o.re_, MPFR_RNDN);
        mpfr_add(im_, im_, v_, MPFR_RNDN);
        mpfr_sub(re_, t_, u_, MPFR_RNDN);
    }
    void Add(Complex& o) {
        mpfr_add(re_, re_, o.re_, MPFR_RNDN);
        mpfr_add(im_, im_, o.im_, MPFR_RNDN);
    }
    void Sub(Complex& o) {
        mpfr_sub(re_, re_, o.re_, MPFR_RNDN);
        mpfr_sub(im_, im_, o.im_, MPFR_RNDN);
    }
    void Scale2() {
        mpfr_mul_2ui(re_, re_, 1, MPFR_RNDN);
        mpfr_mul_2ui(im_, im_, 1, MPFR_RNDN);
    }
    void AddOne() { mpfr_add_ui(re_, re_, 1, MPFR_RNDN); }
    // this = this / o.
    void Div(Complex& o) {
        mpfr_sqr(t_, o.re_, MPFR_RNDN);
        mpfr_sqr(u_, o.im_, MPFR_RNDN);
        mpfr_add(t_, t_, u_, MPFR_RNDN);  // |o|^2
        mpfr_mul(u_, re_, o.re_, MPFR_RNDN);
        mpfr_mul(v_, im_, o.im_, MPFR_RNDN);
        mpfr_add(u_, u_, v_, MPFR_RNDN);  // re of this * conj(o)
        mpfr_mul(v_, im_, o.re_, MPFR_RNDN);
        mpfr_mul(im_, re_, o.im_, MPFR_RNDN);
        mpfr_sub(im_, v_, im_, MPFR_RNDN);
        mpfr_div(re_, u_, t_, MPFR_RNDN);
        mpfr_div(im_, im_, t_, MPFR_RNDN);
    }
    std::pair<mpq_class, mpq_class> Exact() {
        mpq_class re, im;
        mpfr_get_q(re.get_mpq_t(), re_);
        mpfr_get_q(im.get_mpq_t(), im_);
        return {re, im};
    }

private:
    Real re_, im_, t_, u_, v_;
};

// The Misiurewicz point near the guess whose critical orbit has z_{k+p} =
// z_k: a point of the Mandelbrot set's boundary, where every zoom shows the
// same spiral again.
inline std::pair<mpq_class, mpq_class> Misiurewicz(int preperiod, int period, double guessRe, double guessIm,
                                                   long bits) {
    Complex c(bits), z(bits), dz(bits), zk(bits), dzk(bits), t(bits);
    c.Set(guessRe, guessIm);
    for (int round = 0; round < NewtonRounds(bits); ++round) {
        z.Set(0, 0);
        dz.Set(0, 0);
        for (int n = 1; n <= preperiod + period; ++n) {
            // dz = 2 z dz + 1, z = z^2 + c.
            t.Set(z);
            t.Mul(dz);
            t.Scale2();
            t.AddOne();
            dz.Set(t);
            z.Mul(z);
            z.Add(c);
            if (n == preperiod) {
                zk.Set(z);
                dzk.Set(dz);
            }
        }
        z.Sub(zk);
        dz.Sub(dzk);
        z.Div(dz);
        c.Sub(z);
    }
    return c.Exact();
}

// A point z with f^n(z) = 0 for f(z) = z^2 + c near the guess: in the Julia
// set of a c on the Mandelbrot set's boundary, where the critical point's own
// picture shows, at twice the depth.
inline std::pair<mpq_class, mpq_class> Precritical(int n, std::complex<double> cValue, double guessRe,
                                                   double guessIm, long bits) {
    Complex c(bits), z0(bits), z(bits), dz(bits), t(bits);
    c.Set(cValue.real(), cValue.imag());
    z0.Set(guessRe, guessIm);
    for (int round = 0; round < NewtonRounds(bits); ++round) {
        z.Set(z0);
        dz.Set(1, 0);
        for (int s = 0; s < n; ++s) {
            t.Set(z);
            t.Mul(dz);
            t.Scale2();
            dz.Set(t);
            z.Mul(z);
            z.Add(c);
        }
        z.Div(dz);
        z0.Sub(z);
    }
    return z0.Exact();
}

// The tests' two boundary spots: the seahorse valley's z_25 = z_23 (slow
// spirals, long orbits) and z_5 = z_4 near 0.96i (a fast spiral).
inline std::pair<mpq_class, mpq_class> SeahorseSpot(long bits) {
    return Misiurewicz(23, 2, -0.7766105925997018565640395, 0.1346089616750281660567373, bits);
}
inline std::pair<mpq_class, mpq_class> SpiralSpot(long bits) {
    return Misiurewicz(4, 1, -0.1010963638456221610257854, 0.9562865108091415007710961, bits);
}
// The Julia spot: a point of c = i's dendrite whose 5th image is 0.
inline std::pair<mpq_class, mpq_class> DendriteSpot(long bits) {
    return Precritical(5, {0.0, 1.0}, 1.3041986553728113, -0.63273841022405353, bits);
}

// The nucleus of period p near the guess: Z_p(c) = 0, the centre of a small
// copy of the Mandelbrot set.
inline std::pair<mpq_class, mpq_class> Nucleus(int period, const mpq_class& guessRe, const mpq_class& guessIm,
                                               long bits) {
    Complex c(bits), z(bits), dz(bits), t(bits);
    mpfr_set_q(c.re(), guessRe.get_mpq_t(), MPFR_RNDN);
    mpfr_set_q(c.im(), guessIm.get_mpq_t(), MPFR_RNDN);
    for (int round = 0; round < NewtonRounds(bits); ++round) {
        z.Set(0, 0);
        dz.Set(0, 0);
        for (int n = 0; n < period; ++n) {
            t.Set(z);
            t.Mul(dz);
            t.Scale2();
            t.AddOne();
            dz.Set(t);
            z.Mul(z);
            z.Add(c);
        }
        z.Div(dz);
        c.Sub(z);
    }
    return c.Exact();
}

// The period of the nearest small copy: the first p at which the disc of
// this radius around c, carried p steps along (to first order), holds 0.
inline int BoxPeriod(const mpq_class& cRe, const mpq_class& cIm, double radius, int most, long bits) {
    Complex c(bits), z(bits), dz(bits), t(bits);
    mpfr_set_q(c.re(), cRe.get_mpq_t(), MPFR_RNDN);
    mpfr_set_q(c.im(), cIm.get_mpq_t(), MPFR_RNDN);
    z.Set(0, 0);
    dz.Set(0, 0);
    for (int n = 1; n <= most; ++n) {
        t.Set(z);
        t.Mul(dz);
        t.Scale2();
        t.AddOne();
        dz.Set(t);
        z.Mul(z);
        z.Add(c);
        const double zAbs = std::hypot(mpfr_get_d(z.re(), MPFR_RNDN), mpfr_get_d(z.im(), MPFR_RNDN));
        const double dzAbs = std::hypot(mpfr_get_d(dz.re(), MPFR_RNDN), mpfr_get_d(dz.im(), MPFR_RNDN));
        if (zAbs < dzAbs * radius) return n;
    }
    return 0;
}

// The size of the small copy at a nucleus of period p, about the width of
// its main cardioid: 1 / |b l^2|, l = dZ_{p-1}/dZ_1 ... and b the sum of the
// reciprocals of its partial products (the standard estimate).
inline double CopySize(const mpq_class& cRe, const mpq_class& cIm, int period, long bits) {
    Complex c(bits), z(bits), l(bits), b(bits), t(bits), one(bits);
    mpfr_set_q(c.re(), cRe.get_mpq_t(), MPFR_RNDN);
    mpfr_set_q(c.im(), cIm.get_mpq_t(), MPFR_RNDN);
    z.Set(0, 0);
    l.Set(1, 0);
    b.Set(1, 0);
    one.Set(1, 0);
    for (int n = 1; n < period; ++n) {
        z.Mul(z);
        z.Add(c);
        t.Set(z);
        t.Mul(l);
        t.Scale2();
        l.Set(t);
        t.Set(one);
        t.Div(l);
        b.Add(t);
    }
    t.Set(l);
    t.Mul(l);
    t.Mul(b);
    Real m(bits), x(bits);
    mpfr_hypot(m, t.re(), t.im(), MPFR_RNDN);
    mpfr_ui_div(x, 1, m, MPFR_RNDN);
    return mpfr_get_d(x, MPFR_RNDN);
}

// The repelling fixed point z = z^2 + c near the guess, a point of the Julia
// set whose picture repeats at every zoom by |2 z|.
inline std::pair<mpq_class, mpq_class> JuliaFixedPoint(std::complex<double> cValue, double guessRe, double guessIm,
                                                       long bits) {
    Complex c(bits), z(bits), f(bits), df(bits), one(bits);
    c.Set(cValue.real(), cValue.imag());
    z.Set(guessRe, guessIm);
    one.Set(1, 0);
    for (int round = 0; round < NewtonRounds(bits); ++round) {
        // f = z^2 - z + c, f' = 2 z - 1.
        f.Set(z);
        f.Mul(z);
        f.Sub(z);
        f.Add(c);
        df.Set(z);
        df.Scale2();
        df.Sub(one);
        f.Div(df);
        z.Sub(f);
    }
    return z.Exact();
}

}  // namespace escape::deep::testing
