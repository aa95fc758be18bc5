#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "nbt/nbt_value.hpp"
#include "stream/file_contents.hpp"

namespace qubra {

// Where in the world the structure was saved: `structure_world_origin`, a List of three Ints;
// none when absent. Errors start with "MCSTRUCTURE: ".
std::expected<std::optional<std::array<std::int32_t, 3>>, std::string> mcstructure_origin(
    const NbtCompound& root);

// The metadata from the root's entries: version from `format_version`, offset from
// `structure_world_origin`, and every other root entry but `size` and `structure` (which the
// block reads and the entity calls reach) in `extra`.
std::expected<SchematicMetadata, std::string> mcstructure_metadata(const NbtCompound& root);

}  // namespace qubra
