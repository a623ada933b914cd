// Pixel comparison for tests: lists the first differing pixels, so a
// failure says where a picture went wrong rather than only that it did.
#pragma once

#include <algorithm>
#include <climits>
#include <functional>
#include <sstream>
#include <string>

#include "platform/gdi.h"

namespace testing_support {

inline platform::COLORREF At(const platform::Bitmap& b, int x, int y) {
    return platform::Bitmap::toColor(b.row(y)[x]);
}

// Empty when every pixel of the first `rows` rows equals want(x, y).
inline std::string Diff(const platform::Bitmap& got,
                        const std::function<platform::COLORREF(int, int)>& want,
                        int rows = INT_MAX) {
    std::ostringstream out;
    int shown = 0;
    for (int y = 0; y < std::min(rows, got.height()); ++y) {
        for (int x = 0; x < got.width(); ++x) {
            const platform::COLORREF g = At(got, x, y);
            const platform::COLORREF w = want(x, y);
            if (g != w && shown++ < 12)
                out << "(" << x << "," << y << ") got " << std::hex << g << " want " << w
                    << std::dec << "; ";
        }
    }
    return out.str();
}

}  // namespace testing_support
