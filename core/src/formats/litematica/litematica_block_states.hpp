#pragma once

#include <cstdint>
#include <vector>

#include "common/block_state.hpp"
#include "formats/schematic_contents.hpp"

namespace qubra {

// A region's blocks as Litematica stores them: its palette, air first as Litematica requires
// (every kind of air is that entry), then the other states the grid uses in the contents'
// order; and one index per position packed into 64-bit words at the width the palette needs,
// in the grid's own order (x fastest, then z, then y).
struct LitematicaBlockStates {
    std::vector<BlockStateRef> palette;
    std::vector<std::uint64_t> words;
};

// `counts` is state_counts(contents): states no position uses are left out.
LitematicaBlockStates litematica_block_states(const SchematicContents& contents,
                                              const std::vector<std::uint64_t>& counts);

}  // namespace qubra
