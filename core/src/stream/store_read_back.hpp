#pragma once

#include <cstdint>

#include "store/blockstore/lazy_palette_block_store_wrapper.hpp"
#include "stream/schematic_input_stream.hpp"

namespace qubra {

// The outcome of walking a store back out in XYZ order.
struct ReadBackStep {
    std::size_t appended = 0;
    bool positions_left = true;  // false once the walk has visited the last position
    std::optional<std::string> error;
};

// Visits the store's positions in XYZ order from `position_index` (advanced for every visited
// position), appending the non-air states, until n blocks are appended or the box is done.
// On an error, `position_index` counts the positions visited before the failing one.
ReadBackStep read_back(const LazyPaletteBlockStoreWrapper& store, std::uint64_t& position_index,
                       Batch& batch, std::size_t n);

// Rejects boxes whose position count does not fit in 32 bits.
bool fits_position_limit(std::uint32_t d_x, std::uint32_t d_y, std::uint32_t d_z);

}  // namespace qubra
