#pragma once

#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace qubra::python {

// Copies the items of a three-dimensional buffer of any strides into `out`, C order (the last
// axis fastest). The copy walks tiles of the last two axes: a grid transposed as a view, whose
// last axis steps a whole plane in memory, is read a few cache lines at a time instead of one
// line per item, several times faster than a transposing copy that walks it item by item.
template <typename T>
void gather_strided(const Py_buffer& view, T* out) {
    constexpr Py_ssize_t kTile = 64;
    const auto* base = static_cast<const std::uint8_t*>(view.buf);
    const Py_ssize_t rows = view.shape[1];
    const Py_ssize_t columns = view.shape[2];
    for (Py_ssize_t plane = 0; plane < view.shape[0]; ++plane) {
        const std::uint8_t* from_plane = base + plane * view.strides[0];
        T* to_plane = out + plane * rows * columns;
        for (Py_ssize_t row0 = 0; row0 < rows; row0 += kTile) {
            const Py_ssize_t row_end = std::min(rows, row0 + kTile);
            for (Py_ssize_t column0 = 0; column0 < columns; column0 += kTile) {
                const Py_ssize_t column_end = std::min(columns, column0 + kTile);
                for (Py_ssize_t row = row0; row < row_end; ++row) {
                    const std::uint8_t* from = from_plane + row * view.strides[1];
                    T* to = to_plane + row * columns;
                    for (Py_ssize_t column = column0; column < column_end; ++column)
                        std::memcpy(to + column, from + column * view.strides[2], sizeof(T));
                }
            }
        }
    }
}

}  // namespace qubra::python
