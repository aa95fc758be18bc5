#pragma once

#include <nanobind/nanobind.h>

#include <optional>
#include <string_view>
#include <vector>

#include "stream/file_contents.hpp"

namespace qubra::python {

// What a file holds beside its blocks, as the reader's metadata(), block_entities() and
// entities() return it: a dict, and lists of qubra.BlockEntity and qubra.Entity.
nanobind::object metadata_object(const SchematicMetadata& metadata,
                                 std::optional<std::string_view> format);
nanobind::object block_entity_objects(const std::vector<BlockEntity>& entries);
nanobind::object entity_objects(const std::vector<Entity>& entries);

}  // namespace qubra::python
