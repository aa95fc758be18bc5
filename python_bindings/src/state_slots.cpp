#include "state_slots.hpp"

#include <utility>

namespace qubra::python {

namespace {

// Process-wide rather than the module's: blocks may outlive the module while the interpreter
// shuts down, and they are all gone before static objects are destroyed at exit.
std::vector<BlockStateRef> states;
std::vector<std::uint32_t> free_slots;

}  // namespace

namespace slot_detail {

std::vector<std::uint64_t> users;

void free_slot(std::uint32_t slot) {
    states[slot].reset();
    free_slots.push_back(slot);
}

}  // namespace slot_detail

std::uint32_t add_state_slot(BlockStateRef state) {
    if (!free_slots.empty()) {
        const std::uint32_t slot = free_slots.back();
        free_slots.pop_back();
        states[slot] = std::move(state);
        slot_detail::users[slot] = 1;
        return slot;
    }
    // Both grow together; the second may throw after the first grew, which leaves a state
    // without a user count: the state is dropped again so that both stay the same length.
    states.push_back(std::move(state));
    try {
        slot_detail::users.push_back(1);
    } catch (...) {
        states.pop_back();
        throw;
    }
    return static_cast<std::uint32_t>(states.size() - 1);
}

const BlockStateRef& state_of_slot(std::uint32_t slot) {
    return states[slot];
}

}  // namespace qubra::python
