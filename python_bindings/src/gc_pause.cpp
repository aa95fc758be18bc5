#include "gc_pause.hpp"

namespace qubra::python {

#if defined(PYPY_VERSION)

GcPause::GcPause() = default;
GcPause::~GcPause() = default;

#elif PY_VERSION_HEX >= 0x030A0000

GcPause::GcPause() : was_enabled_(PyGC_Disable() == 1) {}

GcPause::~GcPause() {
    if (was_enabled_) PyGC_Enable();
}

#else

namespace {

// Python 3.9 has no C functions for this: the gc module's own. An exception already on its
// way out is kept aside meanwhile.
PyObject* gc_call(const char* name) {
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyObject* result = nullptr;
    if (PyObject* module = PyImport_ImportModule("gc")) {
        result = PyObject_CallMethod(module, name, nullptr);
        Py_DECREF(module);
    }
    if (result == nullptr) PyErr_Clear();  // the collector then keeps its state
    PyErr_Restore(type, value, traceback);
    return result;
}

}  // namespace

GcPause::GcPause() {
    PyObject* enabled = gc_call("isenabled");
    was_enabled_ = enabled == Py_True;
    Py_XDECREF(enabled);
    if (was_enabled_) Py_XDECREF(gc_call("disable"));
}

GcPause::~GcPause() {
    if (was_enabled_) Py_XDECREF(gc_call("enable"));
}

#endif

}  // namespace qubra::python
