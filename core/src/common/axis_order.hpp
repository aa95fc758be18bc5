#pragma once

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

}  // namespace qubra
