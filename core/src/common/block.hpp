/*
 * Pairs a block position with a shared reference to its state.
 */
#pragma once

#include "common/block_position.hpp"
#include "common/block_state.hpp"

namespace qubra {

struct Block {
    BlockPosition position;
    BlockStateRef state;
};

}  // namespace qubra
