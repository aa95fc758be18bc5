#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "formats/schematic_contents.hpp"
#include "nbt/nbt_writer.hpp"

namespace qubra {

// The one region the contents are written as, over their whole box, its minimum corner at the
// box's minimum. A file read with one region that covered the box keeps that region's corner
// and signed size, so that it reads back with the same region.
struct WrittenRegion {
    std::string name;
    std::array<std::int32_t, 3> position{};  // the corner the size extends from
    std::array<std::int32_t, 3> size{};      // negative where it extends towards lower values
};

// Fails when the box does not fit what Litematica counts in Ints.
std::expected<WrittenRegion, std::string> written_region(const SchematicContents& contents);

// The region's compound, its entries and end: Position, Size, BlockStatePalette, BlockStates,
// TileEntities (x, y, z from the region's minimum corner), Entities (Pos from its Position
// corner) and empty tick lists. `counts` is state_counts(contents).
std::expected<void, std::string> write_region(NbtWriter& writer, const SchematicContents& contents,
                                              const WrittenRegion& region,
                                              const std::vector<std::uint64_t>& counts);

}  // namespace qubra
