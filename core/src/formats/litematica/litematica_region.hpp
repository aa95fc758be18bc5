#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/block_state.hpp"
#include "common/boundary.hpp"
#include "nbt/nbt_value.hpp"

namespace qubra {

// One region of a Litematica file as stored: its box in the schematic's coordinates, its
// palette, and its palette indices packed over the box in x-fastest, then z, then y order,
// starting at the box's minimum corner. The indices stay in the document they came from.
struct LitematicaRegion {
    std::string name;
    Boundary box;  // no positions when the size is 0 on an axis
    std::vector<BlockStateRef> palette;
    std::span<const std::int64_t> states;

    // Bits per index: enough for every palette index, at least 2.
    unsigned bits() const;
};

// Reads and checks a region's box, palette and the length of its packed indices (not the
// indices themselves). Errors name the region and carry no prefix.
std::expected<LitematicaRegion, std::string> parse_litematica_region(std::string_view name,
                                                                     const NbtValue& value);

}  // namespace qubra
