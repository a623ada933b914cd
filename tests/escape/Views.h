// A view from its four numbers, for the tests' tables of views.
#pragma once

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

}  // namespace escape::testing
