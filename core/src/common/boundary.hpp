#pragma once

#include <cstdint>
#include <memory>

#include "common/axis_order.hpp"
#include "common/block_position.hpp"
#include "common/region.hpp"

namespace qubra {

// Axis-aligned box: minimum corner plus the number of positions along each axis.
struct Boundary final : Region {
    std::int32_t min_x = 0;
    std::int32_t min_y = 0;
    std::int32_t min_z = 0;
    std::uint32_t d_x = 0;
    std::uint32_t d_y = 0;
    std::uint32_t d_z = 0;

    Boundary() = default;
    Boundary(std::int32_t min_x, std::int32_t min_y, std::int32_t min_z, std::uint32_t d_x,
             std::uint32_t d_y, std::uint32_t d_z)
        : min_x(min_x), min_y(min_y), min_z(min_z), d_x(d_x), d_y(d_y), d_z(d_z) {}
    Boundary(const Boundary&) = default;
    Boundary& operator=(const Boundary&) = default;

    // min + d - 1 per axis, wrapping in signed 32-bit arithmetic.
    BlockPosition max() const;
    // Number of positions, saturating at UINT64_MAX (only reachable for absurd boxes).
    std::uint64_t volume() const;

    bool contains(const BlockPosition& position) const override;
    std::unique_ptr<PositionIterator> iter(AxisOrder order) const override;

    friend bool operator==(const Boundary& a, const Boundary& b) {
        return a.min_x == b.min_x && a.min_y == b.min_y && a.min_z == b.min_z && a.d_x == b.d_x &&
               a.d_y == b.d_y && a.d_z == b.d_z;
    }
};

// Readers refuse boxes with more positions than an unsigned 32-bit count can hold.
inline constexpr std::uint64_t kMaxPositions = UINT32_MAX;

// Wrapping signed 32-bit addition, the arithmetic every corner computation uses.
constexpr std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace qubra
