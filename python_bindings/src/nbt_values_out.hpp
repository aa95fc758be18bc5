#pragma once

#include <nanobind/nanobind.h>

#include "nbt/nbt_value.hpp"
#include "nbt_builder.hpp"

namespace qubra::python {

// The Python value of an NBT value the core holds, as qubra.nbt.load makes it: the tag
// classes for numbers, lists and compounds, str, NumPy arrays.
nanobind::object nbt_value_object(const NbtValue& value, PyValueBuilder& builder);
// A compound as a qubra.nbt Compound.
nanobind::object nbt_compound_object(const NbtCompound& compound, PyValueBuilder& builder);

}  // namespace qubra::python
