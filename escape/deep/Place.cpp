#include "escape/deep/Place.h"

#include <gmpxx.h>
#include <mpfr.h>

#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include "escape/deep/ExactView.h"
#include "escape/deep/Frame.h"

namespace escape::deep {

namespace {

constexpr std::string_view kHeader = "Quorbin view";
// A view at the deepest the engine draws writes about 1.3 million digits.
constexpr std::size_t kMaxText = 4u << 20;
// Numbers lie below 10^kMaxMagnitude and at least 10^kMinMagnitude: no
// view lies that far out, and no scale below that draws.
constexpr long kMaxMagnitude = 301;
constexpr long kMinMagnitude = -1000000;

std::string Shortest(double x) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
    return std::string(buffer, result.ptr);
}

// sign, then the digits d1 d2 ... of 0.d1d2... * 10^exponent, as a plain
// decimal where that is short, else in scientific form.
std::string Decimal(std::string digits, long exponent) {
    std::string out;
    if (!digits.empty() && digits[0] == '-') {
        out = "-";
        digits.erase(0, 1);
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    if (digits == "0") return "0";
    const std::size_t length = digits.size();
    if (exponent > 0 && exponent <= 21) {
        const auto whole = static_cast<std::size_t>(exponent);
        if (length <= whole) {
            out.append(digits).append(whole - length, '0');
        } else {
            out.append(digits, 0, whole).append(1, '.').append(digits, whole, std::string::npos);
        }
    } else if (exponent <= 0 && exponent > -6) {
        out.append("0.").append(static_cast<std::size_t>(-exponent), '0').append(digits);
    } else {
        out.append(digits, 0, 1);
        if (length > 1) out.append(1, '.').append(digits, 1, std::string::npos);
        out.append(1, 'e').append(std::to_string(exponent - 1));
    }
    return out;
}

// The fewest digits that read back to x at its precision.
std::string ShortestAtBits(mpfr_srcptr x) {
    if (mpfr_zero_p(x)) return "0";
    const long bits = mpfr_get_prec(x);
    const std::size_t most = mpfr_get_str_ndigits(10, bits);
    mpfr_t back;
    mpfr_init2(back, bits);
    std::string best;
    for (std::size_t n = most > 3 ? most - 3 : 1; n <= most; ++n) {
        mpfr_exp_t exponent = 0;
        char* digits = mpfr_get_str(nullptr, &exponent, 10, n, x, MPFR_RNDN);
        best = Decimal(digits, exponent);
        mpfr_free_str(digits);
        mpfr_strtofr(back, best.c_str(), nullptr, 10, MPFR_RNDN);
        if (mpfr_equal_p(back, x)) break;
    }
    mpfr_clear(back);
    return best;
}

std::string AtBits(const mpq_class& q, long bits) {
    mpfr_t x;
    mpfr_init2(x, bits);
    mpfr_set_q(x, q.get_mpq_t(), MPFR_RNDN);
    std::string s = ShortestAtBits(x);
    mpfr_clear(x);
    return s;
}

// [sign] digits [. digits] [e [sign] digits], exactly; nothing else.
std::optional<mpq_class> ParseNumber(std::string_view s, PlaceStatus& error) {
    error = PlaceStatus::BadNumber;
    std::size_t at = 0;
    bool negative = false;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) negative = s[at++] == '-';
    std::string digits;
    long fraction = 0;
    bool point = false;
    for (; at < s.size(); ++at) {
        const char ch = s[at];
        if (std::isdigit(static_cast<unsigned char>(ch))) {
            digits += ch;
            fraction += point ? 1 : 0;
        } else if (ch == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits.empty()) return std::nullopt;
    long exponent = 0;
    if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
        ++at;
        bool negativeExponent = false;
        if (at < s.size() && (s[at] == '+' || s[at] == '-')) negativeExponent = s[at++] == '-';
        if (at == s.size() || !std::isdigit(static_cast<unsigned char>(s[at]))) return std::nullopt;
        const auto result = std::from_chars(s.data() + at, s.data() + s.size(), exponent);
        if (result.ec == std::errc::result_out_of_range) {
            error = PlaceStatus::OutOfRange;
            return std::nullopt;
        }
        if (negativeExponent) exponent = -exponent;
        at = static_cast<std::size_t>(result.ptr - s.data());
    }
    if (at != s.size()) return std::nullopt;

    const std::size_t lead = digits.find_first_not_of('0');
    if (lead == std::string::npos) return mpq_class(0);
    // The value is below 10^magnitude and at least 10^(magnitude - 1).
    const long magnitude = exponent + static_cast<long>(digits.size() - lead) - fraction;
    if (std::labs(exponent) > 10 * -kMinMagnitude || magnitude > kMaxMagnitude || magnitude <= kMinMagnitude) {
        error = PlaceStatus::OutOfRange;
        return std::nullopt;
    }
    mpz_class mantissa(digits.substr(lead), 10);
    const long shift = exponent - fraction;
    mpz_class power;
    mpz_ui_pow_ui(power.get_mpz_t(), 10, static_cast<unsigned long>(std::labs(shift)));
    mpq_class value = shift >= 0 ? mpq_class(mantissa * power) : mpq_class(mantissa, power);
    value.canonicalize();
    if (negative) value = -value;
    error = PlaceStatus::Ok;
    return value;
}

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
        const std::size_t start = at;
        while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at]))) ++at;
        if (at > start) words.push_back(line.substr(start, at - start));
    }
    return words;
}

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::string FormatPlace(const Place& place) {
    std::string centreRe, centreIm, scaleRe, scaleIm;
    if (const ExactView* exact = place.location.exact()) {
        const long bits = ReferenceBits(*exact);
        centreRe = AtBits(exact->offRe, bits);
        centreIm = AtBits(exact->offIm, bits);
        scaleRe = AtBits(exact->scaleRe, bits);
        scaleIm = AtBits(exact->scaleIm, bits);
    } else {
        const View& v = place.location.view();
        centreRe = Shortest(v.offRe);
        centreIm = Shortest(v.offIm);
        scaleRe = Shortest(v.scaleRe);
        scaleIm = Shortest(v.scaleIm);
    }
    std::string text(kHeader);
    text += "\nfractal ";
    text += place.fractal == Fractal::Julia ? "Julia" : "Mandelbrot";
    text += "\ncentre " + centreRe + " " + centreIm;
    text += "\nscale " + scaleRe + " " + scaleIm;
    text += "\niter " + std::to_string(place.iter);
    text += "\nc " + Shortest(place.c.real()) + " " + Shortest(place.c.imag()) + "\n";
    return text;
}

PlaceParse ParsePlace(std::string_view text, Place& place) {
    if (text.size() > kMaxText) return {PlaceStatus::TooLong, 0};
    enum Field { FractalField, CentreField, ScaleField, IterField, CField, FieldCount };
    constexpr std::string_view kNames[FieldCount] = {"fractal", "centre", "scale", "iter", "c"};
    int seen[FieldCount] = {};
    bool header = false;
    Fractal fractal = Fractal::Mandelbrot;
    mpq_class centre[2], scale[2];
    double c[2] = {0, 0};
    std::int32_t iter = 0;

    int lineNumber = 0;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        const std::vector<std::string_view> words = Words(line);
        if (words.empty()) continue;
        if (!header) {
            if (words.size() != 2 || words[0] != "Quorbin" || words[1] != "view")
                return {PlaceStatus::NotAView, 0};
            header = true;
            continue;
        }
        int field = 0;
        while (field < FieldCount && words[0] != kNames[field]) ++field;
        if (field == FieldCount) return {PlaceStatus::UnknownLine, lineNumber};
        if (seen[field] != 0) return {PlaceStatus::RepeatedLine, lineNumber};
        seen[field] = lineNumber;

        if (field == FractalField) {
            if (words.size() != 2) return {PlaceStatus::BadFractal, lineNumber};
            if (SameLetters(words[1], "Mandelbrot")) {
                fractal = Fractal::Mandelbrot;
            } else if (SameLetters(words[1], "Julia")) {
                fractal = Fractal::Julia;
            } else {
                return {PlaceStatus::BadFractal, lineNumber};
            }
        } else if (field == IterField) {
            if (words.size() != 2) return {PlaceStatus::BadIter, lineNumber};
            std::string_view digits = words[1];
            if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
            const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), iter);
            if (result.ec != std::errc() || result.ptr != digits.data() + digits.size())
                return {PlaceStatus::BadIter, lineNumber};
        } else {
            if (words.size() != 3) return {PlaceStatus::BadNumber, lineNumber};
            for (int part = 0; part < 2; ++part) {
                PlaceStatus error;
                const std::optional<mpq_class> value = ParseNumber(words[1 + part], error);
                if (!value) return {error, lineNumber};
                if (field == CentreField) centre[part] = *value;
                if (field == ScaleField) scale[part] = *value;
                if (field == CField) {
                    c[part] = NearestDouble(*value);
                    if (!std::isfinite(c[part])) return {PlaceStatus::OutOfRange, lineNumber};
                }
            }
        }
    }
    if (!header) return {PlaceStatus::NotAView, 0};
    for (int field = 0; field < FieldCount; ++field)
        if (seen[field] == 0) return {PlaceStatus::MissingLine, 0};

    place.fractal = fractal;
    place.location = Location(ExactView{centre[0], centre[1], scale[0], scale[1]});
    place.iter = iter;
    place.c = {c[0], c[1]};
    return {};
}

std::string PlaceParse::Message() const {
    std::string what;
    switch (status) {
        case PlaceStatus::Ok: return "";
        case PlaceStatus::NotAView: what = "This is not a Quorbin view: its first line must be \"Quorbin view\"."; break;
        case PlaceStatus::UnknownLine: what = "expected fractal, centre, scale, iter or c."; break;
        case PlaceStatus::RepeatedLine: what = "this field was given before."; break;
        case PlaceStatus::MissingLine:
            return "The view is incomplete: it needs the lines fractal, centre, scale, iter and c.";
        case PlaceStatus::BadFractal: what = "the fractal is Mandelbrot or Julia."; break;
        case PlaceStatus::BadNumber: what = "expected two numbers, such as 0.25 -1.5e-30."; break;
        case PlaceStatus::OutOfRange:
            what = "the number is out of range (1e301 or more, or a scale below 1e-1000000)."; break;
        case PlaceStatus::BadIter: what = "iter is a whole number within 32 bits."; break;
        case PlaceStatus::TooLong: return "The text is too long to be a Quorbin view.";
    }
    if (status == PlaceStatus::NotAView) return what;
    return "Line " + std::to_string(line) + ": " + what;
}

}  // namespace escape::deep
