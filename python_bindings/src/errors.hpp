#pragma once

#include <Python.h>

#include <string>

namespace qubra::python {

// The exception for calls that break the reader's thread or borrow rules. It derives from
// BaseException so that a broad `except Exception` does not swallow such a misuse.
PyObject* internal_error_type();
void create_internal_error_type();

// Sets a Python exception of `type` carrying the whole of `message` and unwinds to the
// binding's caller.
[[noreturn]] void raise(PyObject* type, const std::string& message);

}  // namespace qubra::python
