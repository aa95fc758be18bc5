#pragma once

#include <cstdint>
#include <vector>

#include "common/block_position.hpp"
#include "common/block_state.hpp"

namespace qubra {

// A block with its state as a number: callers that turn states into something of their own
// (the Python module makes one object per state) do it once per state instead of per block,
// and no block touches a shared state's reference count.
struct CodedBlock {
    BlockPosition position;
    std::uint32_t state;
};

// The blocks of one coded read and the states first met in it. A stream numbers its states
// from 0 in the order its coded reads first meet them: the new states of a batch take the next
// numbers, in the order of `new_states`, so a caller keeps a table by number that only grows.
struct CodedBatch {
    std::vector<CodedBlock> blocks;
    std::vector<BlockStateRef> new_states;

    void clear() {
        blocks.clear();
        new_states.clear();
    }
};

}  // namespace qubra
