#pragma once

#include <cstdint>
#include <vector>

#include "common/block_state.hpp"

namespace qubra::python {

// The states blocks refer to, by slot. A block holds a 4-byte slot instead of a shared state
// (16 bytes, with an atomic count touched per block), which keeps it at 32 bytes (the size of
// a float), and a slot counts its users with a plain integer: every caller holds the GIL.
// A slot lets go of its state when its last user is released.
std::uint32_t add_state_slot(BlockStateRef state);  // one user, the caller
const BlockStateRef& state_of_slot(std::uint32_t slot);

namespace slot_detail {

// The users of every slot, apart from the states: making and freeing a block touches only
// this, inline, once per block.
extern std::vector<std::uint64_t> users;
void free_slot(std::uint32_t slot);

}  // namespace slot_detail

// A further user, and one less. Always inline: the binding is compiled for size, and these
// run once per block.
[[gnu::always_inline]] inline void hold_state_slot(std::uint32_t slot) {
    ++slot_detail::users[slot];
}

[[gnu::always_inline]] inline void release_state_slot(std::uint32_t slot) {
    if (--slot_detail::users[slot] == 0) slot_detail::free_slot(slot);
}

}  // namespace qubra::python
