// Counts to pixels by table lookup, many pixels at a time: the last step of
// every escape-time row, worth the SIMD gather it gets.
#pragma once

#include <cstdint>

namespace escape {

// row[i] = table[row[i] & mask] for i < n, and the same value into copy[i]
// unless copy is null. table has mask + 1 entries, a power of two, so every
// word stays inside it. Nothing at n or beyond is touched.
void PixelRow(const std::uint32_t* table, std::uint32_t mask, std::uint32_t* row, std::uint32_t* copy, int n);

// The SIMD instruction set PixelRow runs on on this CPU.
const char* PixelRowTarget();

}  // namespace escape
