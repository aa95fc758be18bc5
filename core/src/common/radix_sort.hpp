#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace qubra {

// Sorts by a 32-bit key, keeping items of equal keys in their order: least significant byte
// first, one counting pass for all four bytes, skipping bytes that every key shares. Tens of
// millions of items sort several times faster than with a comparison sort.
template <typename T, typename KeyOf>
void stable_radix_sort(std::vector<T>& items, KeyOf key_of) {
    const auto by_key = [&](const T& a, const T& b) { return key_of(a) < key_of(b); };
    if (std::is_sorted(items.begin(), items.end(), by_key)) return;
    std::array<std::array<std::size_t, 256>, 4> counts{};
    for (const T& item : items) {
        const std::uint32_t key = key_of(item);
        for (std::size_t digit = 0; digit < 4; ++digit)
            ++counts[digit][(key >> (8 * digit)) & 0xFF];
    }
    std::vector<T> scratch(items.size());
    for (std::size_t digit = 0; digit < 4; ++digit) {
        auto& starts = counts[digit];
        if (std::ranges::find(starts, items.size()) != starts.end()) continue;
        std::size_t start = 0;
        for (std::size_t& count : starts)
            start += std::exchange(count, start);
        for (const T& item : items)
            scratch[starts[(key_of(item) >> (8 * digit)) & 0xFF]++] = item;
        items.swap(scratch);
    }
}

}  // namespace qubra
