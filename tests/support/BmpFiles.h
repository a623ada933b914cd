// Reading saved pictures back in tests: the file's bytes, its header
// fields, and a check that it holds exactly a given 32-bit picture.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/gdi.h"

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::uint32_t Le16(const Bytes& b, std::size_t at) {
    return b[at] | static_cast<std::uint32_t>(b[at + 1]) << 8;
}

inline std::uint32_t Le32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A 32-bit .bmp of exactly this picture: header fields, size, and every
// scan line bottom-up in blue-green-red order.
inline void ExpectBmpOf(const Bytes& b, const platform::Bitmap& picture) {
    ASSERT_GE(b.size(), 54u);
    EXPECT_TRUE(b[0] == 'B' && b[1] == 'M');
    EXPECT_EQ(Le32(b, 2), b.size());
    EXPECT_EQ(Le32(b, 10), 54u);
    EXPECT_EQ(static_cast<std::int32_t>(Le32(b, 18)), picture.width());
    EXPECT_EQ(static_cast<std::int32_t>(Le32(b, 22)), picture.height());
    EXPECT_EQ(b[28] | b[29] << 8, 32);
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width()) * 4;
    ASSERT_GE(b.size(), 54 + rowBytes * picture.height());
    int wrong = 0;
    for (int y = 0; y < picture.height(); ++y) {
        const std::uint8_t* row = b.data() + 54 + (picture.height() - 1 - y) * rowBytes;
        for (int x = 0; x < picture.width(); ++x) {
            const std::uint32_t p = picture.Row(y)[x];
            const std::uint8_t* q = row + 4 * x;
            wrong += q[0] != (p & 0xFF) || q[1] != ((p >> 8) & 0xFF) || q[2] != ((p >> 16) & 0xFF);
        }
    }
    EXPECT_EQ(wrong, 0) << "the file's pixels differ from the picture";
}

inline void ExpectBmpOf(const std::filesystem::path& file, const platform::Bitmap& picture) {
    SCOPED_TRACE(file.string());
    ExpectBmpOf(ReadAll(file), picture);
}

}  // namespace testing_support
