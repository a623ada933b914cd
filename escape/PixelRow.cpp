// Compiled once per SIMD target and picked at run time (this file is
// re-included by hwy/foreach_target.h).

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "escape/PixelRow.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#include <cstddef>
#include <cstdint>

#include "escape/PixelRow.h"

HWY_BEFORE_NAMESPACE();
namespace escape {
namespace pixel_row {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<std::uint32_t>;
using Di = hn::RebindToSigned<D>;

template <bool kCopy>
void LookUpAll(const std::uint32_t* table, std::uint32_t mask, std::uint32_t* row, std::uint32_t* copy,
               std::size_t n) {
    const D d;
    const Di di;
    const std::size_t N = hn::Lanes(d);
    const auto m = hn::Set(d, mask);
    const auto* entries = reinterpret_cast<const std::int32_t*>(table);
    std::size_t i = 0;
    for (; i + N <= n; i += N) {
        const auto k = hn::BitCast(di, hn::And(hn::LoadU(d, row + i), m));
        // Most vectors of neighbouring pixels share one count (the wide
        // bands away from the set): one load serves them, and the gather,
        // the slow part, is left for the rest.
        const std::int32_t first = hn::GetLane(k);
        const auto pixels = hn::AllTrue(di, hn::Eq(k, hn::Set(di, first)))
                                ? hn::Set(d, table[static_cast<std::uint32_t>(first)])
                                : hn::BitCast(d, hn::GatherIndex(di, entries, k));
        hn::StoreU(pixels, d, row + i);
        if constexpr (kCopy) hn::StoreU(pixels, d, copy + i);
    }
    for (; i < n; ++i) {
        const std::uint32_t pixel = table[row[i] & mask];
        row[i] = pixel;
        if constexpr (kCopy) copy[i] = pixel;
    }
}

void LookUp(const std::uint32_t* table, std::uint32_t mask, std::uint32_t* row, std::uint32_t* copy, int n) {
    if (n <= 0) return;
    const auto count = static_cast<std::size_t>(n);
    if (copy != nullptr) {
        LookUpAll<true>(table, mask, row, copy, count);
    } else {
        LookUpAll<false>(table, mask, row, nullptr, count);
    }
}

const char* TargetName() { return hwy::TargetName(HWY_TARGET); }

}  // namespace HWY_NAMESPACE
}  // namespace pixel_row
}  // namespace escape
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace escape {
namespace pixel_row {
HWY_EXPORT(LookUp);
HWY_EXPORT(TargetName);
}  // namespace pixel_row

void PixelRow(const std::uint32_t* table, std::uint32_t mask, std::uint32_t* row, std::uint32_t* copy, int n) {
    HWY_DYNAMIC_DISPATCH(pixel_row::LookUp)(table, mask, row, copy, n);
}

const char* PixelRowTarget() { return HWY_DYNAMIC_DISPATCH(pixel_row::TargetName)(); }

}  // namespace escape
#endif  // HWY_ONCE
