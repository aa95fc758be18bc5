#pragma once

#include <cstdint>

#include "common/block_state.hpp"

namespace qubra::python {

// The states blocks refer to, by slot. A block holds a 4-byte slot instead of a shared state
// (16 bytes, with an atomic count touched per block), which keeps it at 32 bytes (the size of
// a float), and a slot counts its users with a plain integer: every caller holds the GIL.
// A slot lets go of its state when its last user is released.
std::uint32_t add_state_slot(BlockStateRef state);  // one user, the caller
void hold_state_slot(std::uint32_t slot);
void release_state_slot(std::uint32_t slot);
const BlockStateRef& state_of_slot(std::uint32_t slot);

}  // namespace qubra::python
