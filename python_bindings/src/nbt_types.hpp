#pragma once

#include <nanobind/nanobind.h>

#include <array>

#include "nbt/tag_kind.hpp"

namespace qubra::python {

// The Python side of NBT values, handed over once by qubra.nbt at import: the tag classes
// (defined there), the members of its Tag enum, and NumPy's pieces for the arrays. Kept for
// the life of the interpreter.
struct NbtTypes {
    // Indexed by TagKind; null for the kinds without a class of their own.
    std::array<PyTypeObject*, 13> classes{};
    std::array<PyObject*, 13> tags{};
    PyTypeObject* list = nullptr;
    PyTypeObject* compound = nullptr;
    PyObject* ndarray = nullptr;
    PyObject* empty = nullptr;  // numpy.empty
    PyObject* ascontiguousarray = nullptr;
    // Indexed by TagKind: int8, int32 and int64 for the three arrays.
    std::array<PyObject*, 13> dtypes{};
    PyObject* element_tag_name = nullptr;
    PyObject* root_name_name = nullptr;
    PyObject* empty_tuple = nullptr;
};

// The types handed over; a RuntimeError when qubra.nbt has not handed them over yet.
const NbtTypes& nbt_types();
// The types, importing qubra.nbt first when nothing has imported it yet.
const NbtTypes& imported_nbt_types();

void bind_nbt_types(nanobind::module_& module);

}  // namespace qubra::python
