#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "formats/format_writer.hpp"
#include "formats/schematic_contents.hpp"

namespace qubra::testing {

// Contents over `box` whose palette is these state texts and whose grid holds these indices
// (y slowest, then z, then x), without anything beside the blocks.
SchematicContents contents_of(const Boundary& box, const std::vector<std::string>& palette,
                              const std::vector<std::uint32_t>& grid);

inline WriteOptions version_options(std::int64_t version) {
    WriteOptions options;
    options.version = version;
    return options;
}

// A compound's bytes as an NBT writer gives them, for comparing trees.
std::vector<std::uint8_t> nbt_bytes(const NbtCompound& compound);

}  // namespace qubra::testing
