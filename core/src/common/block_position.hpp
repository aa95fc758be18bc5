#pragma once

#include <cstdint>
#include <string>

namespace qubra {

struct BlockPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;

    friend bool operator==(const BlockPosition&, const BlockPosition&) = default;
};

// Debugging text form, e.g. "BlockPosition { x: 1, y: -2, z: 30 }".
std::string to_debug_string(const BlockPosition& position);

}  // namespace qubra
