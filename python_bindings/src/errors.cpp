#include "errors.hpp"

#include <nanobind/nanobind.h>

namespace nb = nanobind;

namespace qubra::python {

namespace {

PyObject* internal_error = nullptr;

// The whole text, NUL characters included. Bytes that are not UTF-8 show as \xNN rather than
// making the exception itself fail; the result always prints.
nb::object text_of(const std::string& message) {
    nb::object text = nb::steal(PyUnicode_DecodeUTF8(
        message.data(), static_cast<Py_ssize_t>(message.size()), "backslashreplace"));
    if (!text.is_valid()) throw nb::python_error();
    return text;
}

void add_note(nb::handle error, const std::string& note) {
#if PY_VERSION_HEX >= 0x030B0000
    error.attr("add_note")(text_of(note));
#else
    // What add_note does on newer interpreters; tools that know PEP 678 read the list.
    nb::object notes = nb::getattr(error, "__notes__", nb::none());
    if (notes.is_none()) {
        notes = nb::list();
        nb::setattr(error, "__notes__", notes);
    }
    nb::borrow<nb::list>(notes).append(text_of(note));
#endif
}

}  // namespace

void create_internal_error_type() {
    internal_error = PyErr_NewException("qubra.QubraInternalError", PyExc_BaseException, nullptr);
    if (internal_error == nullptr) throw nb::python_error();
}

PyObject* internal_error_type() {
    return internal_error;
}

void raise(PyObject* type, const std::string& message) {
    PyErr_SetObject(type, text_of(message).ptr());
    throw nb::python_error();
}

void raise_with_notes(PyObject* type, const std::string& message,
                      const std::vector<std::string>& notes) {
    if (notes.empty()) raise(type, message);
    const nb::object error =
        nb::steal(PyObject_CallFunctionObjArgs(type, text_of(message).ptr(), nullptr));
    if (!error.is_valid()) throw nb::python_error();
    for (const std::string& note : notes)
        add_note(error, note);
    PyErr_SetObject(type, error.ptr());
    throw nb::python_error();
}

}  // namespace qubra::python
