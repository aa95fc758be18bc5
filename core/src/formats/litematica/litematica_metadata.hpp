#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/boundary.hpp"
#include "nbt/nbt_value.hpp"
#include "stream/file_contents.hpp"

namespace qubra {

// What a Litematica file holds beside its blocks, kept at header time.
struct LitematicaMetadataEntries {
    NbtCompound entries;  // the root's entries but "Regions"
    std::vector<RegionInfo> regions;
    std::optional<Boundary> box;  // the box enclosing the regions
};

// For NbtKeep::whole: every root entry but "Regions", whose blocks are kept pruned.
bool litematica_whole_entry(std::string_view name, std::size_t depth);

// Copies those entries and each region's position and size out of a document the block read
// has found sound.
LitematicaMetadataEntries litematica_metadata_entries(const NbtCompound& root,
                                                      const std::optional<Boundary>& box);

// Reads the kept entries; a malformed one fails with "Litematica: ...".
std::expected<SchematicMetadata, std::string> litematica_metadata(
    const LitematicaMetadataEntries& kept);

}  // namespace qubra
