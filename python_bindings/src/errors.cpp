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

PyObject* internal_error_type() {
    return internal_error;
}

void raise(PyObject* type, const std::string& message) {
    // The whole text, NUL characters included. Bytes that are not UTF-8 show as \xNN rather
    // than making the exception itself fail; the result always prints.
    PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()),
                                          "backslashreplace");
    if (text != nullptr) {
        PyErr_SetObject(type, text);
        Py_DECREF(text);
    }
    throw nanobind::python_error();
}

}  // namespace qubra::python
