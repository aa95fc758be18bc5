#pragma once

#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace qubra::python {

// Copies the items of a three-dimensional buffer of any strides into `out`, C order (the last
// axis fastest). A grid transposed as a view steps a whole plane along its last axis, a power
// of two apart: items read one after another along it fall into one cache set and evict each
// other. So the copy takes the last axis a few items at a time, fewer than a set holds, and
// runs down the middle axis with them, which in such a view is the one close in memory.
template <typename T>
void gather_strided(const Py_buffer& view, T* out) {
    constexpr Py_ssize_t kBand = 8;
    const auto* base = static_cast<const std::uint8_t*>(view.buf);
    const Py_ssize_t rows = view.shape[1];
    const Py_ssize_t columns = view.shape[2];
    for (Py_ssize_t plane = 0; plane < view.shape[0]; ++plane) {
        const std::uint8_t* from_plane = base + plane * view.strides[0];
        T* to_plane = out + plane * rows * columns;
        for (Py_ssize_t column0 = 0; column0 < columns; column0 += kBand) {
            const Py_ssize_t column_end = std::min(columns, column0 + kBand);
            for (Py_ssize_t row = 0; row < rows; ++row) {
                const std::uint8_t* from = from_plane + row * view.strides[1];
                T* to = to_plane + row * columns;
                for (Py_ssize_t column = column0; column < column_end; ++column)
                    std::memcpy(to + column, from + column * view.strides[2], sizeof(T));
            }
        }
    }
}

}  // namespace qubra::python
