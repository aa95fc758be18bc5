#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "common/boundary.hpp"
#include "formats/schematic_contents.hpp"

namespace qubra {

// A region as it is written: its name, the corner its size extends from and its signed size
// as Litematica stores them, its positions in the contents' coordinates, and the block
// entities and entities it holds (indices into the contents' lists, in their order).
struct WrittenRegion {
    std::string name;
    std::array<std::int32_t, 3> position{};
    std::array<std::int32_t, 3> size{};  // negative where it extends towards lower values
    Boundary box;
    std::vector<std::size_t> block_entities;
    std::vector<std::size_t> entities;
};

// The regions a file is written as, and what writing it so loses ("regions: ...").
struct RegionLayout {
    std::vector<WrittenRegion> regions;
    std::vector<std::string> losses;
};

// One region over the whole box, its minimum corner at the box's minimum, named after the
// file's first region, else the schematic; a file read with one region that covered the box
// keeps that region's corner and signed size, so that it reads back with the same region.
//
// With `keep_regions`, the regions the metadata names instead, in their order, each holding
// the grid's blocks inside it. Where regions overlap, every region covering a position holds
// the grid's block there (the one the read's merge kept), so that the file reads back alike.
// A block entity goes in the first region holding its position; an entity in the first
// region holding the block it stands in, else in the first region (its position is kept
// either way). When a block or a block entity lies in no region, which the regions would
// lose, the box is written as one region and a loss says why. Contents whose metadata names
// no region are written as one region, losing nothing.
//
// Fails when the box or the regions do not fit what Litematica counts in Ints, a kept region
// reaches outside the box, or two kept regions share a name.
std::expected<RegionLayout, std::string> region_layout(const SchematicContents& contents,
                                                       bool keep_regions);

}  // namespace qubra
