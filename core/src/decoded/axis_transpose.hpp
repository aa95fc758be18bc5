#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "common/axis_order.hpp"
#include "common/boundary.hpp"

namespace qubra {

// Rearranges one layer of numbers (the first `filled` of its z rows of x, as the data holds
// them) into the XYZ order of the whole box, tile by tile so that both sides stay in cache.
inline void place_layer(const std::vector<std::int32_t>& layer, std::uint64_t filled,
                        std::uint64_t y, const Boundary& box, std::vector<std::int32_t>& out) {
    constexpr std::uint64_t kTile = 32;
    const std::uint64_t width = box.d_x;
    const std::uint64_t height = box.d_y;
    const std::uint64_t length = box.d_z;
    // The stores run along z, where the output is contiguous; the loads jump through the
    // layer, which stays in cache.
    const std::uint64_t full_rows = filled / width;  // rows of x wholly in the layer
    for (std::uint64_t x0 = 0; x0 < width; x0 += kTile) {
        for (std::uint64_t z0 = 0; z0 < length; z0 += kTile) {
            const std::uint64_t x_end = std::min(x0 + kTile, width);
            const std::uint64_t z_end = std::min(z0 + kTile, length);
            for (std::uint64_t x = x0; x < x_end; ++x) {
                std::int32_t* column = out.data() + (x * height + y) * length;
                for (std::uint64_t z = z0; z < std::min(z_end, full_rows); ++z)
                    column[z] = layer[width * z + x];
                // The row the data ends in holds its first x only.
                if (z_end > full_rows && full_rows < length && full_rows >= z0 &&
                    width * full_rows + x < filled)
                    column[full_rows] = layer[width * full_rows + x];
            }
        }
    }
}

// Strides of the three axes (x, y, z) in the walk of a box in `order`.
inline std::array<std::uint64_t, 3> strides_of(const Boundary& box, AxisOrder order) {
    const auto axes = axes_of(order);
    const std::array<std::uint64_t, 3> sizes = {box.d_x, box.d_y, box.d_z};
    std::array<std::uint64_t, 3> strides{};
    std::uint64_t stride = 1;
    for (std::size_t level = 3; level-- > 0;) {
        strides[axes[level]] = stride;
        stride *= sizes[axes[level]];
    }
    return strides;
}

// Writes the index of each of `count` numbers: a stretch of one number (air above all) costs
// one comparison pass, one look-up and a fill instead of a look-up a position.
template <typename S, typename T, typename Index>
void map_numbers(const S* ids, std::uint64_t count, T* out, Index index_of) {
    constexpr std::uint64_t kStretch = 16;
    std::uint64_t i = 0;
    for (; i + kStretch <= count; i += kStretch) {
        const S first = ids[i];
        bool same = true;
        for (std::uint64_t k = 1; k < kStretch; ++k)
            same &= ids[i + k] == first;
        if (same) {
            std::fill_n(out + i, kStretch, static_cast<T>(index_of(first)));
            continue;
        }
        for (std::uint64_t k = 0; k < kStretch; ++k)
            out[i + k] = static_cast<T>(index_of(ids[i + k]));
    }
    for (; i < count; ++i)
        out[i] = static_cast<T>(index_of(ids[i]));
}

// Writes a slice (the positions of one value of the axis that is neither fastest) from
// `source` (its fastest axis with `n_in` positions, the grid's fastest with `n_out` positions at
// stride `step`) into `out` (the source's fastest axis at stride `out_step`), through `map`:
// tile by tile, so that the strided side of each stays in the first-level cache.
template <typename S, typename T, typename Map>
void transpose_slice(const S* source, std::uint64_t n_in, std::uint64_t n_out, std::uint64_t step,
                     T* out, std::uint64_t out_step, Map map) {
    constexpr std::uint64_t kTile = 32;
    for (std::uint64_t i0 = 0; i0 < n_in; i0 += kTile) {
        const std::uint64_t i_end = std::min(i0 + kTile, n_in);
        for (std::uint64_t c0 = 0; c0 < n_out; c0 += kTile) {
            const std::uint64_t c_end = std::min(c0 + kTile, n_out);
            for (std::uint64_t i = i0; i < i_end; ++i) {
                const S* column = source + i;
                T* row = out + i * out_step;
                for (std::uint64_t c = c0; c < c_end; ++c)
                    row[c] = static_cast<T>(map(column[c * step]));
            }
        }
    }
}

// Places `rows` rows of `width` values (row r, column c at layer[r * width + c]) into a grid
// that has column c at c * column_step and row r at r * row_step, one of the two steps being 1
// (the grid's fastest axis is one of the two): rows copy straight where the columns are
// consecutive, else the layer is transposed tile by tile.
template <typename T>
void place_rows(const T* layer, std::uint64_t width, std::uint64_t rows, T* out,
                std::uint64_t column_step, std::uint64_t row_step) {
    if (column_step == 1) {
        for (std::uint64_t r = 0; r < rows; ++r)
            std::copy_n(layer + r * width, width, out + r * row_step);
        return;
    }
    transpose_slice(layer, width, rows, width, out, column_step, [](T value) { return value; });
}

// Writes every position of the box into `grid`, laid out in `to`, from `source`, laid out in
// `from`, through `map`. Where both layouts share their fastest axis, rows copy straight;
// otherwise slice by slice along the third axis. Palette numbers in slices that lie whole in
// the source are first mapped in the source's order, where stretches of one number are cheap,
// so that the transpose moves narrow indices.
template <typename S, typename T, typename Map>
void reorder(const Boundary& box, AxisOrder from, AxisOrder to, const S* source, T* grid, Map map) {
    // An empty axis empties the box: the loops over the others must not run at all.
    if (box.volume() == 0) return;
    const std::array<std::uint64_t, 3> sizes = {box.d_x, box.d_y, box.d_z};
    const auto read = strides_of(box, from);
    const auto write = strides_of(box, to);
    const std::uint8_t out_axis = axes_of(to)[2];   // consecutive in the grid
    const std::uint8_t in_axis = axes_of(from)[2];  // consecutive in the source
    if (out_axis == in_axis) {
        const auto outer = axes_of(to);
        for (std::uint64_t a = 0; a < sizes[outer[0]]; ++a) {
            for (std::uint64_t b = 0; b < sizes[outer[1]]; ++b) {
                const S* row = source + a * read[outer[0]] + b * read[outer[1]];
                T* out = grid + a * write[outer[0]] + b * write[outer[1]];
                for (std::uint64_t c = 0; c < sizes[out_axis]; ++c)
                    out[c] = static_cast<T>(map(row[c]));
            }
        }
        return;
    }
    const auto other = static_cast<std::uint8_t>(3 - out_axis - in_axis);
    const std::uint64_t n_in = sizes[in_axis], n_out = sizes[out_axis];
    const bool whole_slices = std::is_same_v<S, std::int32_t> && axes_of(from)[0] == other;
    std::vector<T> mapped(whole_slices ? n_in * n_out : 0);
    for (std::uint64_t o = 0; o < sizes[other]; ++o) {
        const S* slice = source + o * read[other];
        T* out = grid + o * write[other];
        if (!whole_slices) {
            transpose_slice(slice, n_in, n_out, read[out_axis], out, write[in_axis], map);
            continue;
        }
        map_numbers(slice, n_in * n_out, mapped.data(), map);
        transpose_slice(mapped.data(), n_in, n_out, n_in, out, write[in_axis],
                        [](T value) { return value; });
    }
}

// Lists the position and index of every value of `values` (one per position of the box, laid
// out in `order`) whose index is not 0, in that order: the coordinates step in nested loops.
template <typename V, typename Index, typename T>
void list_positions(const Boundary& box, AxisOrder order, const V* values, Index index_of,
                    std::int32_t* positions, T* indices) {
    // An empty axis empties the box: the loops over the others must not run at all.
    if (box.volume() == 0) return;
    const auto axes = axes_of(order);
    const std::array<std::int32_t, 3> mins = {box.min_x, box.min_y, box.min_z};
    const std::array<std::uint64_t, 3> sizes = {box.d_x, box.d_y, box.d_z};
    std::array<std::int32_t, 3> at{};
    for (std::uint64_t a = 0; a < sizes[axes[0]]; ++a) {
        at[axes[0]] = wrapping_add(mins[axes[0]], static_cast<std::int32_t>(a));
        for (std::uint64_t b = 0; b < sizes[axes[1]]; ++b) {
            at[axes[1]] = wrapping_add(mins[axes[1]], static_cast<std::int32_t>(b));
            for (std::uint64_t c = 0; c < sizes[axes[2]]; ++c, ++values) {
                const std::uint32_t index = index_of(*values);
                if (index == 0) continue;
                at[axes[2]] = wrapping_add(mins[axes[2]], static_cast<std::int32_t>(c));
                *positions++ = at[0];
                *positions++ = at[1];
                *positions++ = at[2];
                *indices++ = static_cast<T>(index);
            }
        }
    }
}

}  // namespace qubra
