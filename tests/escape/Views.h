// Views for the tests' tables: a view from its four numbers, and a case
// of a table that draws one.
#pragma once

#include <complex>
#include <cstdint>
#include <ostream>

#include "escape/EscapeKernel.h"
#include "escape/View.h"

namespace escape::testing {

inline View MakeView(double offRe, double offIm, double scaleRe, double scaleIm) {
    View v;
    v.offRe = offRe;
    v.offIm = offIm;
    v.scaleRe = scaleRe;
    v.scaleIm = scaleIm;
    return v;
}

// A picture to count: the fractal, its view, Julia's c and iter.
struct ViewCase {
    const char* name;
    Fractal fractal;
    View view;
    std::complex<double> c;
    std::int32_t iter;
};

inline void PrintTo(const ViewCase& c, std::ostream* out) { *out << c.name; }

}  // namespace escape::testing
