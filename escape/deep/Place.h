// Where the user is, as text to copy and paste: the fractal, the view at
// any depth, iter and c, with enough digits to come back to the same pixels.
//
//     Quorbin view
//     fractal Mandelbrot
//     centre -0.77661059259970185656403953466 0.13460896167502816605673731093
//     scale 1e-30 1e-30
//     iter 20000
//     c 0.4 0.4
//
// A view the double loop draws is written with its doubles' shortest
// digits and read back to the same doubles. A deep view is written with the
// centre and the scales rounded to its reference's bits, which is all the
// deep engine draws from, each with the fewest digits that read back to the
// same bits: the view read back draws the same pixels.
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <string_view>

#include "escape/EscapeKernel.h"
#include "escape/deep/Location.h"

namespace escape::deep {

struct Place {
    Fractal fractal = Fractal::Mandelbrot;
    Location location;
    std::int32_t iter = 100;
    std::complex<double> c{0.4, 0.4};
};

std::string FormatPlace(const Place& place);

enum class PlaceStatus {
    Ok,
    NotAView,      // the first line is not "Quorbin view"
    UnknownLine,   // a line whose first word is none of the fields
    RepeatedLine,  // a field given twice
    MissingLine,   // a field not given
    BadFractal,    // neither Mandelbrot nor Julia
    BadNumber,     // not a decimal or scientific number, or not the two a field takes
    OutOfRange,    // a number no view can have: 1e301 or more, or below 1e-1000000
    BadIter,       // not a whole number inside 32 bits
    TooLong,       // longer than any view's text
};

struct PlaceParse {
    PlaceStatus status = PlaceStatus::Ok;
    int line = 0;  // the line that went wrong, from 1; 0 for the text as a whole
    // What the window tells the user, the line included.
    std::string Message() const;
};

// Reads a text that FormatPlace wrote (blanks around the words, blank lines
// and CR LF line ends allowed, fields in any order) into place; a text that
// doesn't read leaves place as it was.
[[nodiscard]] PlaceParse ParsePlace(std::string_view text, Place& place);

}  // namespace escape::deep
