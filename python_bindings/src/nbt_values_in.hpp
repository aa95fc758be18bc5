#pragma once

#include <nanobind/nanobind.h>

#include "nbt/nbt_value.hpp"

namespace qubra::python {

// The core's compound for a Python dict of NBT values (a qubra.nbt Compound, or plain values
// taking the tags qubra.nbt.dumps gives them). A value that cannot be written raises the
// TypeError or ValueError that names it.
NbtCompound nbt_compound_from(nanobind::handle value);

}  // namespace qubra::python
