#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace qubra {

// Sorts by a 32-bit key, keeping items of equal keys in their order: least significant
// digit first, 12 bits per digit, one counting pass for all digits, skipping digits that
// every key shares (the high ones when keys are small). Tens of millions of items sort
// several times faster than with a comparison sort.
template <typename T, typename KeyOf>
void stable_radix_sort(std::vector<T>& items, KeyOf key_of) {
    constexpr unsigned kBits = 12;
    constexpr std::size_t kDigits = (32 + kBits - 1) / kBits;
    constexpr std::uint32_t kMask = (1U << kBits) - 1;
    const auto by_key = [&](const T& a, const T& b) { return key_of(a) < key_of(b); };
    if (std::is_sorted(items.begin(), items.end(), by_key)) return;
    std::vector<std::array<std::size_t, kMask + 1>> counts(kDigits);
    for (const T& item : items) {
        const std::uint32_t key = key_of(item);
        for (std::size_t digit = 0; digit < kDigits; ++digit)
            ++counts[digit][(key >> (kBits * digit)) & kMask];
    }
    std::vector<T> scratch(items.size());
    for (std::size_t digit = 0; digit < kDigits; ++digit) {
        auto& starts = counts[digit];
        if (std::ranges::find(starts, items.size()) != starts.end()) continue;
        std::size_t start = 0;
        for (std::size_t& count : starts)
            start += std::exchange(count, start);
        for (const T& item : items)
            scratch[starts[(key_of(item) >> (kBits * digit)) & kMask]++] = item;
        items.swap(scratch);
    }
}

}  // namespace qubra
