#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/block_state.hpp"
#include "formats/mcedit/legacy_numbering.hpp"
#include "formats/mcedit/legacy_states.hpp"
#include "nbt/nbt_value.hpp"

namespace qubra {

// Palette numbers of a box in the file's order (x fastest, then z, then y), negative for air.
struct LegacyGrid {
    std::span<std::int32_t> numbers;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t length = 0;
    // Positions of each number, kept up to date by the pass where given.
    std::vector<std::uint64_t>* counts = nullptr;
};

// The second pass over a decoded box: where 1.12 worked a state out from the neighbouring
// blocks (door and double plant halves, stairs shapes, fence, pane, wall, redstone, tripwire
// and chorus connections, double chests, snowy grass) or from the block's tile entity (bed
// and banner colours, skull kinds, flower pot contents, notes), it gives the position the
// number of its key with that variant. Only the positions in `visit` (those whose key a
// rule may change, in any order) are looked at for neighbours. Neighbours are read by their
// keys alone, so the order of the visits does not matter. Tile entities outside the box or
// with odd values are passed over.
void derive_legacy_variants(LegacyGrid grid, std::span<const std::uint32_t> visit,
                            LegacyNumbering& numbering, const NbtValue* tile_entities);

}  // namespace qubra
