#pragma once

#include <cstdint>
#include <vector>

#include "common/block_state.hpp"
#include "common/boundary.hpp"
#include "formats/schematic_contents.hpp"

namespace qubra {

// A region's blocks as Litematica stores them: its palette, air first as Litematica requires
// (every kind of air is that entry), then the other states the region uses in the contents'
// order; and one index per position packed into 64-bit words at the width the palette needs,
// in the grid's own order (x fastest, then z, then y) from the region's minimum corner.
struct LitematicaBlockStates {
    std::vector<BlockStateRef> palette;
    std::vector<std::uint64_t> words;
};

// How many positions of `box`, which lies inside the contents' box, hold each palette index.
std::vector<std::uint64_t> region_state_counts(const SchematicContents& contents,
                                               const Boundary& box);

// The blocks of `box`, which lies inside the contents' box. `counts` is
// region_state_counts(contents, box): states no position of it uses are left out.
LitematicaBlockStates litematica_block_states(const SchematicContents& contents,
                                              const Boundary& box,
                                              const std::vector<std::uint64_t>& counts);

}  // namespace qubra
