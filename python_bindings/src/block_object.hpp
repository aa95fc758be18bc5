#pragma once

#include <Python.h>

#include "common/block.hpp"

namespace qubra::python {

// PyBlock is the one value made millions of times, so it is a plain CPython type: the
// object header and the Block itself, allocated by the interpreter's small-object
// allocator, with no per-instance bookkeeping of the binding library.
void create_block_type();
// A new PyBlock that takes the block over; nullptr with a Python error set on failure.
PyObject* new_block_object(Block&& block);

}  // namespace qubra::python
