// The "No. of iterations" counts the Koch window draws and those it
// refuses, with the refusal's text: one table for every test folder, so the
// bound cannot drift between them.
#pragma once

#include <climits>
#include <cstdint>
#include <string>

#include "resources/Messages.h"

namespace testing_support {

// 4^k + 1 points must fit a 32-bit count: 15 is the most, on every machine.
constexpr std::int32_t kKochMostIterations = 15;

inline const std::string kKochTooManyIterations = resources::messages::kTooManyIterations;

// Refused before anything is drawn: the first count beyond the bound, one
// whose 4^k overflows 64 bits, and the largest the field accepts.
constexpr std::int32_t kKochRefusedCounts[] = {16, 17, 32, 2147483647};

// Drawn: no subdivision at all (zero and below), the default and the bound.
constexpr std::int32_t kKochDrawnCounts[] = {INT_MIN, -1, 0, 1, 6, 15};

}  // namespace testing_support
