#pragma once

#include <nanobind/nanobind.h>

namespace qubra::python {

// The private functions qubra.nbt is built on: _nbt_hand_over, _nbt_load and _nbt_dumps.
void bind_nbt(nanobind::module_& module);

}  // namespace qubra::python
