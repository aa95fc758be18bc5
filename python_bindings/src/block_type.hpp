#pragma once

#include <Python.h>

#include <cstdint>

#include "common/block_position.hpp"

namespace qubra::python {

// PyBlock is the one value made millions of times, so it is a plain CPython type of 32 bytes:
// the object header, the position and the slot of its state object (see state_slots.hpp),
// allocated by the interpreter's small-object allocator.
void create_block_type();
// A new PyBlock, which becomes a user of the slot; nullptr with a Python error set on failure.
PyObject* new_block_object(const BlockPosition& position, std::uint32_t state_slot);

}  // namespace qubra::python
