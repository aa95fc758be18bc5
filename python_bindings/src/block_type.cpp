/*
 * Defines the PyBlock type from a CPython type spec. Each instance holds its position and one use
 * of a state slot: new_block_object takes the use and dealloc gives it back. str and repr render
 * the block's text, while position() and state() build value objects through `guarded`.
 * create_block_type must run before any PyBlock is made, since new_block_object initialises
 * objects with block_type.
 */
#include "block_type.hpp"

#include <nanobind/nanobind.h>

#include <string>

#include "call_guard.hpp"
#include "state_slots.hpp"
#include "value_objects.hpp"

namespace nb = nanobind;

namespace qubra::python {

namespace block_detail {

// Null until create_block_type succeeds; every new_block_object reads it.
PyTypeObject* block_type = nullptr;

}  // namespace block_detail

namespace {

using block_detail::block_type;
using block_detail::BlockObject;

BlockObject& block_of(PyObject* self) {
    return *reinterpret_cast<BlockObject*>(self);
}

void dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    // The slot use taken in new_block_object is returned before the memory goes.
    release_state_slot(block_of(self).state_slot);
    // PyObject_Free pairs with the PyObject_Malloc of new_block_object.
    PyObject_Free(self);
    // PyObject_Init takes a reference to a heap type, which is dropped here after the instance is
    // gone.
    Py_DECREF(type);
}

PyObject* text(PyObject* self) {
    const std::string value =
        block_text(block_of(self).position, *state_of_slot(block_of(self).state_slot));
    return PyUnicode_FromStringAndSize(value.data(), static_cast<Py_ssize_t>(value.size()));
}

PyObject* position(PyObject* self, PyObject*) {
    // `guarded` turns a C++ exception from the cast into a Python error and a null return.
    return guarded([self] {
        const BlockPosition& p = block_of(self).position;
        return nb::cast(PyBlockPosition{p.x, p.y, p.z});
    });
}

PyObject* state(PyObject* self, PyObject*) {
    return guarded(
        [self] { return nb::cast(PyBlockState{state_of_slot(block_of(self).state_slot)}); });
}

// The "name($self)\n--\n\n" docstring form gives the methods a signature for inspect.
PyMethodDef methods[] = {
    {"position", position, METH_NOARGS, "position($self)\n--\n\n"},
    {"state", state, METH_NOARGS, "state($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

#if PY_VERSION_HEX < 0x030A0000
// What Py_TPFLAGS_DISALLOW_INSTANTIATION does from Python 3.10 on.
PyObject* refuse_new(PyTypeObject* type, PyObject*, PyObject*) {
    PyErr_Format(PyExc_TypeError, "cannot create '%s' instances", type->tp_name);
    return nullptr;
}
constexpr unsigned long kNoInstances = 0;
#else
constexpr unsigned long kNoInstances = Py_TPFLAGS_DISALLOW_INSTANTIATION;
#endif

PyType_Slot slots[] = {
#if PY_VERSION_HEX < 0x030A0000
    {Py_tp_new, reinterpret_cast<void*>(refuse_new)},
#endif
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
    {Py_tp_str, reinterpret_cast<void*>(text)},
    {Py_tp_repr, reinterpret_cast<void*>(text)},
    {Py_tp_methods, methods},
    {0, nullptr},
};

// The instance size is BlockObject's, with no variable part.
PyType_Spec type_description = {
    "qubra.PyBlock", static_cast<int>(sizeof(BlockObject)), 0, Py_TPFLAGS_DEFAULT | kNoInstances,
    slots,
};

}  // namespace

void create_block_type() {
    // Kept for the life of the interpreter, like the other value types.
    block_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&type_description));
    if (block_type == nullptr) throw nb::python_error();
}

}  // namespace qubra::python
