#include "state_slots.hpp"

#include <utility>
#include <vector>

namespace qubra::python {

namespace {

struct Slot {
    BlockStateRef state;
    std::uint64_t users = 0;
};

struct Slots {
    std::vector<Slot> slots;
    std::vector<std::uint32_t> free;
};

// Process-wide rather than the module's: blocks may outlive the module while the interpreter
// shuts down, and they are all gone before static objects are destroyed at exit.
Slots all_slots;

}  // namespace

std::uint32_t add_state_slot(BlockStateRef state) {
    if (!all_slots.free.empty()) {
        const std::uint32_t slot = all_slots.free.back();
        all_slots.free.pop_back();
        all_slots.slots[slot] = {std::move(state), 1};
        return slot;
    }
    all_slots.slots.push_back({std::move(state), 1});
    return static_cast<std::uint32_t>(all_slots.slots.size() - 1);
}

void hold_state_slot(std::uint32_t slot) {
    ++all_slots.slots[slot].users;
}

void release_state_slot(std::uint32_t slot) {
    Slot& held = all_slots.slots[slot];
    if (--held.users != 0) return;
    held.state.reset();
    all_slots.free.push_back(slot);
}

const BlockStateRef& state_of_slot(std::uint32_t slot) {
    return all_slots.slots[slot].state;
}

}  // namespace qubra::python
