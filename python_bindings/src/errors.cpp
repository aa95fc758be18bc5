#include "errors.hpp"

#include <nanobind/nanobind.h>

namespace qubra::python {

namespace {
PyObject* internal_error = nullptr;
}

void create_internal_error_type() {
    internal_error = PyErr_NewException("qubra.QubraInternalError", PyExc_BaseException, nullptr);
    if (internal_error == nullptr) throw nanobind::python_error();
}

PyObject* internal_error_type() { return internal_error; }

void raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw nanobind::python_error();
}

}  // namespace qubra::python
