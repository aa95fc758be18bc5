/*
 * Answers the geometry questions of a Boundary: its last corner, its position count and whether it
 * holds a position, each worked out one axis at a time in wrapping or saturating arithmetic.
 */
#include "common/boundary.hpp"

#include <limits>

namespace qubra {

namespace {

bool axis_contains(std::int32_t min, std::uint32_t size, std::int32_t coordinate) {
    // Each axis is half-open, so min 5 with size 3 holds 5, 6 and 7 but not 8. A size of zero
    // holds nothing.
    const std::int32_t end = wrapping_add(min, static_cast<std::int32_t>(size));
    return min <= coordinate && coordinate < end;
}

std::int32_t last_coordinate(std::int32_t min, std::uint32_t size) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(min) + size - 1U);
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t result = 0;
    if (__builtin_mul_overflow(a, b, &result)) return std::numeric_limits<std::uint64_t>::max();
    return result;
}

}  // namespace

BlockPosition Boundary::max() const {
    return {last_coordinate(min_x, d_x), last_coordinate(min_y, d_y), last_coordinate(min_z, d_z)};
}

std::uint64_t Boundary::volume() const {
    return saturating_mul(saturating_mul(d_x, d_y), d_z);
}

bool Boundary::contains(const BlockPosition& position) const {
    return axis_contains(min_x, d_x, position.x) && axis_contains(min_y, d_y, position.y) &&
           axis_contains(min_z, d_z, position.z);
}

}  // namespace qubra
