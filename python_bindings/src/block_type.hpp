#pragma once

#include <Python.h>

#include <cstdint>

#include "common/block_position.hpp"
#include "state_slots.hpp"

namespace qubra::python {

// PyBlock is the one value made millions of times, so it is a plain CPython type of 32 bytes:
// the object header, the position and the slot of its state object (see state_slots.hpp),
// allocated by the interpreter's small-object allocator.
void create_block_type();

namespace block_detail {

struct BlockObject {
    PyObject_HEAD BlockPosition position;
    std::uint32_t state_slot;
};

extern PyTypeObject* block_type;

}  // namespace block_detail

// A new PyBlock, which becomes a user of the slot; nullptr with a Python error set on failure.
// Always inline: the batches' loops make one per block.
[[gnu::always_inline]] inline PyObject* new_block_object(const BlockPosition& position,
                                                         std::uint32_t state_slot) {
    using block_detail::BlockObject;
    auto* self = static_cast<BlockObject*>(PyObject_Malloc(sizeof(BlockObject)));
    if (self == nullptr) return PyErr_NoMemory();
    PyObject_Init(reinterpret_cast<PyObject*>(self), block_detail::block_type);
    self->position = position;
    self->state_slot = state_slot;
    hold_state_slot(state_slot);
    return reinterpret_cast<PyObject*>(self);
}

}  // namespace qubra::python
