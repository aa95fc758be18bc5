/*
 * Implements the boundary walk. The constructor lays out the box's minimum and size by nesting
 * level. next() steps the inner offset and carries outward like an odometer. nth() turns the
 * offsets into a linear index, adds n, and splits the sum back into offsets. current_ has to
 * mirror offset_ axis by axis, and set_offsets keeps the two in step.
 */
#include "common/boundary_iterator.hpp"

#include <limits>
#include <memory>

namespace qubra {

BoundaryIterator::BoundaryIterator(const Boundary& boundary, AxisOrder order)
    : axis_(axes_of(order)) {
    const std::array<std::int32_t, 3> mins = {boundary.min_x, boundary.min_y, boundary.min_z};
    const std::array<std::uint32_t, 3> sizes = {boundary.d_x, boundary.d_y, boundary.d_z};
    for (std::size_t level = 0; level < 3; ++level) {
        min_[level] = mins[axis_[level]];
        size_[level] = sizes[axis_[level]];
    }
    set_offsets(0, 0, 0);
    // One empty axis makes the whole walk empty from the start.
    done_ = size_[0] == 0 || size_[1] == 0 || size_[2] == 0;
}

void BoundaryIterator::set_offsets(std::uint32_t outer, std::uint32_t middle, std::uint32_t inner) {
    offset_ = {outer, middle, inner};
    for (std::size_t level = 0; level < 3; ++level) {
        current_[axis_[level]] = static_cast<std::uint32_t>(min_[level]) + offset_[level];
    }
}

std::uint64_t BoundaryIterator::linear_index() const {
    const std::uint64_t inner = size_[2];
    const std::uint64_t plane = static_cast<std::uint64_t>(size_[1]) * inner;
    return offset_[0] * plane + offset_[1] * inner + offset_[2];
}

std::optional<BlockPosition> BoundaryIterator::next() {
    if (done_) return std::nullopt;
    const BlockPosition result = position();
    for (int level = 2; level >= 0; --level) {
        // The comparison is done in 64 bits, so offset + 1 cannot wrap when a size is UINT32_MAX.
        if (offset_[level] + 1ULL < size_[level]) {
            ++offset_[level];
            ++current_[axis_[level]];
            return result;
        }
        offset_[level] = 0;
        // A finished level goes back to its minimum and carries into the next outer level. A carry
        // out of the outer level ends the walk.
        current_[axis_[level]] = static_cast<std::uint32_t>(min_[level]);
    }
    done_ = true;
    return result;
}

std::optional<BlockPosition> BoundaryIterator::nth(std::uint64_t n) {
    if (done_) return std::nullopt;
    const std::uint64_t inner = size_[2];
    const std::uint64_t plane = static_cast<std::uint64_t>(size_[1]) * inner;
    std::uint64_t total = 0;
    if (__builtin_mul_overflow(plane, static_cast<std::uint64_t>(size_[0]), &total)) {
        total = std::numeric_limits<std::uint64_t>::max();
    }
    const std::uint64_t index = linear_index();
    // Comparing n with what remains, rather than index + n with total, cannot overflow. With 2×3×4
    // = 24 positions at index 20, n = 4 ends the walk, and n = 3 lands on offsets (1, 2, 3), the
    // last position.
    if (total == 0 || n >= total - index) {
        done_ = true;
        return std::nullopt;
    }
    const std::uint64_t target = index + n;
    const std::uint64_t remainder = target % plane;
    set_offsets(static_cast<std::uint32_t>(target / plane),
                static_cast<std::uint32_t>(remainder / inner),
                static_cast<std::uint32_t>(remainder % inner));
    return next();
}

// Defined beside the iterator it makes, so that a boundary does not depend on its walk.
std::unique_ptr<PositionIterator> Boundary::iter(AxisOrder order) const {
    return std::make_unique<BoundaryIterator>(*this, order);
}

}  // namespace qubra
