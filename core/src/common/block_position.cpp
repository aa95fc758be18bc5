/*
 * Formats a BlockPosition as debugging text showing all three coordinates.
 */
#include "common/block_position.hpp"

namespace qubra {

std::string to_debug_string(const BlockPosition& position) {
    return "BlockPosition { x: " + std::to_string(position.x) +
           ", y: " + std::to_string(position.y) + ", z: " + std::to_string(position.z) + " }";
}

}  // namespace qubra
