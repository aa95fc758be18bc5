#pragma once

#include <nanobind/nanobind.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace qubra::python {

// qubra._core._nbt_dumps(value, root_name, little_endian, compresslevel): the bytes of an NBT
// document whose root is `value` (a dict), gzip-compressed unless compresslevel is None.
void bind_nbt_dump(nanobind::module_& module);

// The uncompressed bytes of an NBT document whose root is `value` (a dict), in `order`, with
// plain Python values taking the tags _nbt_dumps gives them. A value that cannot be written
// raises the TypeError or ValueError that names it.
std::vector<std::uint8_t> nbt_document_bytes(nanobind::handle value, const std::string& root_name,
                                             std::endian order);

}  // namespace qubra::python
