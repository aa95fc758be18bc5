#pragma once

#include <nanobind/nanobind.h>

namespace qubra::python {

// qubra._core._nbt_load(source, little_endian): the root Compound of the NBT document in a
// path, bytes-like object or binary file object, gzip-compressed or not.
void bind_nbt_load(nanobind::module_& module);

}  // namespace qubra::python
