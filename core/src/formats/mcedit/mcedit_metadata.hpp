#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "nbt/nbt_value.hpp"
#include "stream/file_contents.hpp"

namespace qubra {

// For NbtKeep::whole: every root entry the block, block entity, entity and biome reads do not
// take.
bool mcedit_whole_entry(std::string_view name, std::size_t depth);

// Copies those entries out of the document's root.
NbtCompound mcedit_metadata_entries(const NbtCompound& root);

// Reads the kept entries; a malformed one fails with "MCEdit: ...".
std::expected<SchematicMetadata, std::string> mcedit_metadata(const NbtCompound& kept);

}  // namespace qubra
