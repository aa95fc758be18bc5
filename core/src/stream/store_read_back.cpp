/*
 * Walks a store's positions in XYZ order in bounded steps, appending non-air blocks to a batch and
 * resuming from a caller-held index; a helper checks that a box's position count fits in 32 bits.
 */
#include "stream/store_read_back.hpp"

#include "common/boundary_iterator.hpp"

namespace qubra {

ReadBackStep read_back(const LazyPaletteBlockStoreWrapper& store, std::uint64_t& position_index,
                       Batch& batch, std::size_t n) {
    ReadBackStep step;
    const Boundary box = store.boundary();
    BoundaryIterator positions(box, AxisOrder::XYZ);
    // On a fresh iterator nth(k) yields the position at zero-based index k, so a resumed call
    // starts at the first position not yet visited.
    auto position = position_index == 0 ? positions.next() : positions.nth(position_index);
    while (step.appended < n && position) {
        auto state = store.block_at(*position);
        if (!state) {
            step.error = std::move(state.error());
            return step;
        }
        if (*state && !(**state)->is_air()) {
            batch.push_back(Block{*position, std::move(**state)});
            ++step.appended;
        }
        ++position_index;
        if (step.appended < n) position = positions.next();
    }
    step.positions_left = position_index < box.volume();
    return step;
}

bool fits_position_limit(std::uint32_t d_x, std::uint32_t d_y, std::uint32_t d_z) {
    return Boundary(0, 0, 0, d_x, d_y, d_z).volume() <= UINT32_MAX;
}

}  // namespace qubra
