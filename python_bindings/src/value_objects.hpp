#pragma once

#include <nanobind/nanobind.h>

#include <string>

#include "common/block.hpp"
#include "common/boundary.hpp"

namespace qubra::python {

struct PyBlockPosition {
    std::int32_t x;
    std::int32_t y;
    std::int32_t z;
};

struct PyBlockState {
    BlockStateRef state;
};

struct PyBoundary {
    Boundary boundary;
};

void bind_value_classes(nanobind::module_& module);

// Text form of a block: "Block at (x, y, z) with state name[k=v, ...]".
std::string block_text(const BlockPosition& position, const BlockState& state);

}  // namespace qubra::python
