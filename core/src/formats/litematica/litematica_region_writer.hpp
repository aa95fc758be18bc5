#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "formats/litematica/litematica_region_layout.hpp"
#include "formats/schematic_contents.hpp"
#include "nbt/nbt_writer.hpp"

namespace qubra {

// The region's compound, its entries and end: Position, Size, BlockStatePalette, BlockStates
// (the grid's blocks over the region's box), its TileEntities (x, y, z from the region's
// minimum corner), its Entities (Pos from its Position corner) and empty tick lists.
// `counts` is region_state_counts(contents, region.box).
std::expected<void, std::string> write_region(NbtWriter& writer, const SchematicContents& contents,
                                              const WrittenRegion& region,
                                              const std::vector<std::uint64_t>& counts);

}  // namespace qubra
