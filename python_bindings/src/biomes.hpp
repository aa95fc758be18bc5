#pragma once

#include <nanobind/nanobind.h>

#include <optional>

#include "arrays.hpp"
#include "common/axis_order.hpp"
#include "common/boundary.hpp"
#include "stream/file_contents.hpp"

namespace qubra::python {

// (grid, palette) of read_biomes: the indices over the box with their axes in `order`, in
// the smallest unsigned type that holds them; a (0, 0, 0) grid and an empty palette when the
// file holds no biomes.
nanobind::tuple biome_arrays(AxisOrder order, const Biomes& biomes,
                             const std::optional<Boundary>& box, const Decode& decode);

}  // namespace qubra::python
