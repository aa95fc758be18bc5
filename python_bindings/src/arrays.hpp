#pragma once

#include <nanobind/nanobind.h>

#include <functional>
#include <optional>

#include "common/axis_order.hpp"
#include "common/boundary.hpp"
#include "decoded/block_arrays.hpp"

namespace qubra::python {

// Runs a piece of decoding, without the GIL when the reader's input needs no Python.
using Decode = std::function<void(const std::function<void()>&)>;

// The axis order an `order` argument names ("xyz", any case); ValueError otherwise.
AxisOrder order_argument(nanobind::handle order);
// The layer of blocks a `layer` argument names: 0 (every format's blocks) or 1 (the second
// layer of the formats that keep two); TypeError for anything but an int, ValueError for
// any other int.
std::size_t layer_argument(nanobind::handle layer);

// What read_dense was asked for, checked before anything is read.
struct DenseRequest {
    AxisOrder order = AxisOrder::XYZ;
    nanobind::object dtype;  // a numpy.dtype, or None to choose
    nanobind::object out;    // an ndarray to fill, or None
    std::optional<unsigned long long> max_bytes;
};

DenseRequest dense_request(nanobind::handle order, nanobind::handle dtype, nanobind::handle out,
                           nanobind::handle max_bytes);
// Refuses a request that cannot fit the box: a wrong `out` shape, or a grid over max_bytes
// even with the smallest type. Called with the boundary when the stream knows it.
void check_dense_request(const DenseRequest& request, const Boundary& box);

// (grid, palette) from the blocks.
nanobind::tuple dense_arrays(const DenseRequest& request, const BlockArrays& arrays,
                             const Decode& decode);
// (positions, indices, palette) from the blocks.
nanobind::tuple sparse_arrays(nanobind::handle dtype, const BlockArrays& arrays,
                              const Decode& decode);
// Checks read_sparse's dtype before anything is read.
nanobind::object sparse_dtype(nanobind::handle dtype);

}  // namespace qubra::python
