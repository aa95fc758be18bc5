#pragma once

#include <array>
#include <cstdint>

#include "common/axis_order.hpp"
#include "common/block_position.hpp"
#include "common/boundary.hpp"

namespace qubra {

// Positions of rising indices in the walk of a box in one axis order. Each follows from the
// one before by carrying, so that a walk jumping from entry to entry needs no division per
// block.
class WalkCursor {
  public:
    WalkCursor() = default;
    WalkCursor(const Boundary& box, AxisOrder order) : axis_(axes_of(order)) {
        min_ = {box.min_x, box.min_y, box.min_z};
        const std::array<std::uint64_t, 3> sizes = {box.d_x, box.d_y, box.d_z};
        for (std::size_t level = 0; level < 3; ++level) {
            size_[level] = sizes[axis_[level]];
            level_[axis_[level]] = static_cast<std::uint8_t>(level);
        }
    }

    // The position of `index`, which is not below the index of the previous call.
    BlockPosition move_to(std::uint64_t index) {
        std::uint64_t inner = offset_[2] + (index - index_);
        if (inner >= size_[2]) {
            offset_[1] += inner / size_[2];
            inner %= size_[2];
            if (offset_[1] >= size_[1]) {
                offset_[0] += offset_[1] / size_[1];
                offset_[1] %= size_[1];
            }
        }
        offset_[2] = inner;
        index_ = index;
        // Each coordinate read straight from its level: a position gathered in a small array
        // and read back whole stalls on store forwarding, once per block.
        const auto coordinate = [this](std::size_t axis) {
            return wrapping_add(min_[axis], static_cast<std::int32_t>(offset_[level_[axis]]));
        };
        return {coordinate(0), coordinate(1), coordinate(2)};
    }

  private:
    std::array<std::int32_t, 3> min_{};           // per axis: x, y, z
    std::array<std::uint64_t, 3> size_{1, 1, 1};  // per nesting level: outer, middle, inner
    std::array<std::uint8_t, 3> axis_{0, 1, 2};   // the axis of each nesting level
    std::array<std::uint8_t, 3> level_{0, 1, 2};  // the nesting level of each axis
    std::array<std::uint64_t, 3> offset_{};
    std::uint64_t index_ = 0;
};

}  // namespace qubra
