#pragma once

#include <Python.h>

#include <string>
#include <vector>

namespace qubra::python {

// The exception for calls that break the reader's thread or borrow rules. It derives from
// BaseException so that a broad `except Exception` does not swallow such a misuse.
PyObject* internal_error_type();
void create_internal_error_type();

// Sets a Python exception of `type` carrying the whole of `message` and unwinds to the
// binding's caller.
[[noreturn]] void raise(PyObject* type, const std::string& message);
// As raise, with one note per cause attached (PEP 678), so that a traceback shows them
// below the message.
[[noreturn]] void raise_with_notes(PyObject* type, const std::string& message,
                                   const std::vector<std::string>& notes);

}  // namespace qubra::python
