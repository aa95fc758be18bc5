#pragma once

#include <nanobind/nanobind.h>

#include <exception>
#include <new>

namespace qubra::python {

// Runs the body of a CPython-level function, turning a C++ exception into the Python error
// it carries (the way nanobind does for its own functions); nullptr then.
template <typename Body>
PyObject* guarded(Body body) noexcept {
    try {
        return body().release().ptr();
    } catch (nanobind::python_error& error) {
        error.restore();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    }
    return nullptr;
}

}  // namespace qubra::python
