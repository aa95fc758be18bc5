#pragma once

#include <nanobind/nanobind.h>

namespace qubra::python {

// The module's open() and the QubraReader class. What users call directly is a CPython
// method definition, so that help() and inspect.signature() see its text signature.
void bind_open(nanobind::module_& module);
void bind_reader(nanobind::module_& module);

}  // namespace qubra::python
