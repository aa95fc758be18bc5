#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/schematic_contents.hpp"
#include "nbt/nbt_value.hpp"

namespace qubra {

// What a Sponge file of a version carries of the contents' metadata, placed so that the
// Sponge reader (sponge_metadata) maps it back to the same fields.
struct SpongeMetadataOut {
    // "Metadata": Name, Author, Date, then the entries the reader left in extra's
    // "Metadata"; version 3 adds WorldEdit.Origin for the offset. Empty: none is written.
    NbtCompound metadata;
    // "Offset": version 2's box minimum in the world; version 3's offset from the copy
    // origin, which only a Sponge source knows. Left out when the contents have none: readers
    // take a missing one for zeros, and it reads back as none.
    std::optional<std::array<std::int32_t, 3>> offset;
    // The other root entries to write back (version 3: into "Schematic"): extra without the
    // entries the writer makes itself. Only a Sponge source's, or contents built by hand.
    NbtCompound extra;
    std::vector<std::string> losses;
};

SpongeMetadataOut sponge_metadata_out(const SchematicContents& contents, int version);

}  // namespace qubra
