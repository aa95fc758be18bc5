#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace qubra {

// Asks the system to back the whole 2 MiB pages inside [data, data + bytes) with huge pages
// where it can, and does nothing where it cannot. A large grid written all over once then
// takes one page fault per 2 MiB instead of one per 4 KiB.
void advise_huge_pages(void* data, std::size_t bytes);

// Room for `count` values in `values`, huge pages advised before any of it is touched.
template <typename T>
void reserve_huge(std::vector<T>& values, std::size_t count) {
    values.reserve(count);
    advise_huge_pages(values.data(), values.capacity() * sizeof(T));
}

// Appends to a vector that may grow large, the room doubling on huge pages: recording a whole
// input costs a page fault per 2 MiB instead of one per 4 KiB at every doubling.
template <typename T>
void append_huge(std::vector<T>& values, std::span<const T> more) {
    if (values.capacity() - values.size() < more.size())
        reserve_huge(values, std::max(values.size() + more.size(), 2 * values.capacity()));
    values.insert(values.end(), more.begin(), more.end());
}

}  // namespace qubra
