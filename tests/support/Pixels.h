// Pixel comparison for tests: lists the first differing pixels, so a
// failure says where a picture went wrong rather than only that it did.
#pragma once

#include <algorithm>
#include <climits>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/gdi.h"

namespace testing_support {

inline platform::COLORREF At(const platform::Bitmap& b, int x, int y) {
    return platform::Bitmap::ToColor(b.Row(y)[x]);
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

// The top-left width x height block of two bitmaps, pixel for pixel;
// a failure counts the differing pixels and names the first.
inline ::testing::AssertionResult SamePixels(const platform::Bitmap& actual,
                                             const platform::Bitmap& expected, int width,
                                             int height) {
    if (actual.width() < width || actual.height() < height || expected.width() < width ||
        expected.height() < height)
        return ::testing::AssertionFailure() << "a bitmap is smaller than " << width << " x " << height;
    int differing = 0;
    std::ostringstream first;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (actual.Row(y)[x] != expected.Row(y)[x] && differing++ == 0)
                first << "first at (" << x << ", " << y << "): 0x" << std::hex << actual.Row(y)[x]
                      << " instead of 0x" << expected.Row(y)[x];
    if (differing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ, " << first.str();
}

}  // namespace testing_support
