#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "nbt/nbt_value.hpp"
#include "stream/file_contents.hpp"

namespace qubra {

// The root entries a Sponge file holds beside its block data, kept at header time.
struct SpongeMetadataEntries {
    NbtCompound entries;
    bool nested = false;  // the version 3 layout, blocks in a "Blocks" compound
};

// For NbtKeep::whole: every root entry (and every entry of version 3's "Schematic") except the
// ones the block, block entity, entity and biome reads take.
bool sponge_whole_entry(std::string_view name, std::size_t depth);

// Moves those entries out of the document's root; call it once the blocks are placed.
SpongeMetadataEntries take_sponge_metadata_entries(NbtCompound& root, bool nested);

// Reads the kept entries; a malformed one fails with "Sponge: ...".
std::expected<SchematicMetadata, std::string> sponge_metadata(const SpongeMetadataEntries& kept);

}  // namespace qubra
