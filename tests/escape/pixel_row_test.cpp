#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstdint>
#include <string>
#include <vector>

#include "escape/PixelRow.h"

namespace escape {
namespace {

// Every SIMD target this build has and this CPU runs, down to the scalar
// fallback: the picture must not depend on the machine.
class PixelRowOnTarget : public ::testing::TestWithParam<std::int64_t> {
protected:
    void SetUp() override { hwy::SetSupportedTargetsForTest(GetParam()); }
    void TearDown() override { hwy::SetSupportedTargetsForTest(0); }
};

TEST_P(PixelRowOnTarget, EveryWordBecomesItsEntryAndNothingPastTheEndChanges) {
    ASSERT_STREQ(PixelRowTarget(), hwy::TargetName(GetParam())) << "did not switch targets";
    std::vector<std::uint32_t> table(128);
    for (std::uint32_t k = 0; k < table.size(); ++k) table[k] = 0xFF000000u | (k * 2654435761u >> 8);
    const std::uint32_t mask = 127;
    constexpr std::uint32_t kGuard = 0xDEADBEEFu;

    // The window's row, and lengths around and below one vector, so that
    // the tail after the last whole vector is covered too.
    for (int n : {360, 17, 8, 7, 1, 0}) {
        for (bool withCopy : {true, false}) {
            const std::string where = "n " + std::to_string(n) + (withCopy ? ", with copy" : ", no copy");
            std::vector<std::uint32_t> row(n + 3, kGuard), copy(n + 3, kGuard);
            for (int i = 0; i < n; ++i) {
                // Runs of one count, runs where only the last word differs,
                // and mixed counts; now and then a stray word that only the
                // mask keeps inside the table.
                const auto u = static_cast<std::uint32_t>(i);
                const std::uint32_t run = u / 8;
                std::uint32_t count = u * 37 % 101;
                if (run % 3 == 0) count = run * 13 % 101;
                if (run % 3 == 1) count = u % 8 == 7 ? 100 : run * 13 % 101;
                row[i] = i % 11 == 5 ? 0x80000000u + count : count;
            }
            std::vector<std::uint32_t> expected = row;
            for (int i = 0; i < n; ++i) expected[i] = table[expected[i] & mask];

            PixelRow(table.data(), mask, row.data(), withCopy ? copy.data() : nullptr, n);
            EXPECT_EQ(row, expected) << where;
            if (withCopy) {
                std::vector<std::uint32_t> expectedCopy(n + 3, kGuard);
                std::copy(expected.begin(), expected.begin() + n, expectedCopy.begin());
                EXPECT_EQ(copy, expectedCopy) << where;
            } else {
                EXPECT_EQ(copy, std::vector<std::uint32_t>(n + 3, kGuard)) << where;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, PixelRowOnTarget, ::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()),
                         [](const auto& info) { return std::string(hwy::TargetName(info.param)); });

}  // namespace
}  // namespace escape
