#include <nanobind/nanobind.h>

#include "block_type.hpp"
#include "errors.hpp"
#include "nbt_module.hpp"
#include "reader_object.hpp"
#include "value_objects.hpp"
#include "writing.hpp"

namespace nb = nanobind;

NB_MODULE(_core, module) {
    // The value types are kept for the life of the interpreter on purpose; nanobind would
    // report them at exit, and the module prints nothing.
    nb::set_leak_warnings(false);
    qubra::python::create_internal_error_type();
    qubra::python::bind_open(module);
    qubra::python::bind_reader(module);
    // The value classes are reached only through the objects the reader returns.
    qubra::python::bind_value_classes(module);
    qubra::python::create_block_type();
    qubra::python::bind_nbt(module);
    qubra::python::bind_writing(module);
    // The module keeps no attribute for them, so each type keeps one reference of its own
    // for the life of the interpreter.
    for (const char* name : {"PyBlockState", "PyBlockPosition", "PyBoundary"}) {
        module.attr(name).inc_ref();
        nb::delattr(module, name);
    }
    nb::list all;
    all.append("open");
    all.append("QubraReader");
    module.attr("__all__") = all;
}
