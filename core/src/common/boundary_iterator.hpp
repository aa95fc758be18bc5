#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "common/axis_order.hpp"
#include "common/block_position.hpp"
#include "common/boundary.hpp"
#include "common/region.hpp"

namespace qubra {

// Walks a boundary in one of the six axis nestings. next() and nth() visit the same
// sequence: position k of the walk is the position of linear index k. The walk works on
// per-axis offsets from the minimum corner, so a box ending at INT32_MAX ends normally.
class BoundaryIterator final : public PositionIterator {
  public:
    BoundaryIterator(const Boundary& boundary, AxisOrder order);

    std::optional<BlockPosition> next() override;
    std::optional<BlockPosition> nth(std::uint64_t n) override;

    // Hands the next `count` positions, or as many as remain, to `visit` and returns how
    // many it visited: the same positions as that many next() calls, with each innermost row
    // stepped in registers.
    template <typename Visit>
    std::uint64_t visit_next(std::uint64_t count, Visit&& visit) {
        std::uint64_t visited = 0;
        while (visited < count && !done_) {
            const std::uint64_t row_left = size_[2] - offset_[2];
            const std::uint64_t take = std::min(count - visited, row_left);
            const std::uint8_t inner = axis_[2];
            std::uint32_t x = current_[0], y = current_[1], z = current_[2];
            for (std::uint64_t i = 0; i < take; ++i) {
                visit(BlockPosition{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                                    static_cast<std::int32_t>(z)});
                x += inner == 0;
                y += inner == 1;
                z += inner == 2;
            }
            visited += take;
            if (take < row_left) {
                offset_[2] += static_cast<std::uint32_t>(take);
                current_[inner] += static_cast<std::uint32_t>(take);
            } else {
                // Back onto the row's last position, so that next() steps over it with carry.
                offset_[2] = size_[2] - 1;
                current_[inner] = static_cast<std::uint32_t>(min_[2]) + offset_[2];
                next();
            }
        }
        return visited;
    }

  private:
    BlockPosition position() const {
        return {static_cast<std::int32_t>(current_[0]), static_cast<std::int32_t>(current_[1]),
                static_cast<std::int32_t>(current_[2])};
    }
    std::uint64_t linear_index() const;
    void set_offsets(std::uint32_t outer, std::uint32_t middle, std::uint32_t inner);

    // Per nesting level (0 = outer, 1 = middle, 2 = inner).
    std::array<std::int32_t, 3> min_{};
    std::array<std::uint32_t, 3> size_{};
    std::array<std::uint8_t, 3> axis_{};  // 0 = x, 1 = y, 2 = z
    std::array<std::uint32_t, 3> offset_{};
    // The position of the current offsets per axis (x, y, z), kept unsigned so that
    // stepping is plain wrapping arithmetic.
    std::array<std::uint32_t, 3> current_{};
    bool done_ = false;
};

}  // namespace qubra
