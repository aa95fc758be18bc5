#pragma once

#include <nanobind/nanobind.h>

namespace qubra::python {

// What qubra.convert and qubra.write are built on: _writable_formats(), _format_for_suffix(),
// _convert(reader, ...) and _write(grid, palette, ...). Each runs a whole conversion or write
// in the core and returns the file's bytes with what the format could not carry.
void bind_writing(nanobind::module_& module);

}  // namespace qubra::python
