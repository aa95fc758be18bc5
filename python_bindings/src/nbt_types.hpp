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
    // Where a List instance keeps its element_tag slot (CPython); 0 when unknown.
    Py_ssize_t element_tag_offset = 0;
    PyObject* root_name_name = nullptr;
    PyObject* empty_tuple = nullptr;
};

// The offset of the object slot (a __slots__ entry) that `type`'s attribute `name` reads and
// writes, so that a fresh instance's slot can be filled without the descriptor protocol; 0
// when `name` is something else, and always on PyPy.
Py_ssize_t object_slot_offset(PyTypeObject* type, PyObject* name);

// Puts a new reference to `value` into the empty slot at `offset` of a fresh instance.
inline void fill_slot(PyObject* object, Py_ssize_t offset, PyObject* value) {
    Py_INCREF(value);
    *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(object) + offset) = value;
}

// The types handed over; a RuntimeError when qubra.nbt has not handed them over yet.
const NbtTypes& nbt_types();
// The types, importing qubra.nbt first when nothing has imported it yet.
const NbtTypes& imported_nbt_types();

void bind_nbt_types(nanobind::module_& module);

}  // namespace qubra::python
