#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace qubra {

// Letters name the axes from the slowest-changing to the fastest-changing one.
// The numeric value is also the byte stored in QBR headers.
enum class AxisOrder : std::uint8_t { XYZ = 0, XZY = 1, YXZ = 2, YZX = 3, ZXY = 4, ZYX = 5 };

inline std::optional<AxisOrder> axis_order_from_byte(std::uint8_t value) {
    if (value > 5) return std::nullopt;
    return static_cast<AxisOrder>(value);
}

// The axes (0 = x, 1 = y, 2 = z) of an order's nesting levels, outer first.
constexpr std::array<std::uint8_t, 3> axes_of(AxisOrder order) {
    constexpr std::array<std::array<std::uint8_t, 3>, 6> kNesting = {{
        {0, 1, 2},  // XYZ
        {0, 2, 1},  // XZY
        {1, 0, 2},  // YXZ
        {1, 2, 0},  // YZX
        {2, 0, 1},  // ZXY
        {2, 1, 0},  // ZYX
    }};
    return kNesting[static_cast<std::size_t>(order)];
}

}  // namespace qubra
