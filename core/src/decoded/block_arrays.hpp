#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "common/axis_order.hpp"
#include "common/block_state.hpp"
#include "common/boundary.hpp"
#include "decoded/decoded_blocks.hpp"
#include "stream/schematic_input_stream.hpp"

namespace qubra {

// Blocks ready to leave as arrays: their box, the states that occur (air first, then the
// other states sorted by their text, each text once) and each block's index among them.
// The same build therefore gives the same arrays whatever format it was saved in.
class BlockArrays {
  public:
    BlockArrays() = default;
    // A palette number beyond the look-up table, with its index.
    using LargeId = std::pair<std::int32_t, std::uint32_t>;

    BlockArrays(DecodedBlocks blocks, std::vector<BlockStateRef> states,
                std::vector<std::uint32_t> index_of_id, std::vector<LargeId> large_ids,
                std::uint64_t count);

    // Gathers the remaining blocks of a stream by reading it, for streams without a faster way.
    static std::expected<BlockArrays, std::string> read_from(SchematicInputStream& stream);

    const Boundary& box() const { return blocks_.box_; }
    // states()[0] is air.
    const std::vector<BlockStateRef>& states() const { return states_; }
    // The index in states() of a palette number: 0 for air and numbers no block carries.
    std::uint32_t index_of_number(std::int32_t id) const { return index_of(id); }
    // Number of blocks (positions holding a state that is not air).
    std::uint64_t count() const { return count_; }

    // Writes the index of every position of the box, laid out in `order` (the first axis
    // slowest): box().volume() values. Positions without a block get 0, and so do those
    // holding air, unless `stored_air` is given: then those get it, for a format that tells
    // air stored as a block from no block at all (Bedrock's structure void).
    template <typename T>
    void fill_grid(AxisOrder order, T* grid, std::uint32_t stored_air = 0) const;
    // Writes x, y, z of each block (3 * count() values) and its index (count() values), in
    // the order the blocks are read.
    template <typename T>
    void fill_list(std::int32_t* positions, T* indices) const;

  private:
    template <typename T>
    void fill_list_from(const DecodedBlocks& blocks, std::int32_t* positions, T* indices) const;
    template <typename T, typename Index>
    void fill_grid_with(AxisOrder order, T* grid, Index index) const;
    template <typename T, typename Index>
    void fill_grid_from_layers(AxisOrder order, T* grid, Index index) const;

    // The index of a palette number; 0 for kEmpty, air and numbers that do not occur.
    std::uint32_t index_of(std::int32_t id) const {
        const auto slot = static_cast<std::uint64_t>(static_cast<std::int64_t>(id) + 1);
        if (slot < index_of_id_.size()) return index_of_id_[slot];
        return index_of_large(id);
    }
    std::uint32_t index_of_large(std::int32_t id) const;

    DecodedBlocks blocks_;
    std::vector<BlockStateRef> states_;
    std::vector<std::uint32_t> index_of_id_;  // slot n + 1 for number n, slot 0 for kEmpty
    std::vector<LargeId> large_ids_;          // the other numbers, sorted
    std::uint64_t count_ = 0;
};

}  // namespace qubra
