#pragma once

#include <nanobind/nanobind.h>

namespace qubra::python {

// qubra._core._nbt_dumps(value, root_name, little_endian, compresslevel): the bytes of an NBT
// document whose root is `value` (a dict), gzip-compressed unless compresslevel is None.
void bind_nbt_dump(nanobind::module_& module);

}  // namespace qubra::python
