#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "formats/schematic_contents.hpp"

namespace qubra {

// The game version whose block names the MCEdit table uses (1.13.2): what a file gets when
// neither its source nor the caller names one.
inline constexpr std::int64_t kDefaultDataVersion = 1631;

struct WriteOptions {
    // The format's own version (Sponge 2 or 3, Litematica 6 or 7); the writer's default
    // when empty.
    std::optional<std::int64_t> version;
    int compress_level = 6;  // gzip's 0 to 9
    // Used when the contents' metadata names none; kDefaultDataVersion when this is empty too.
    std::optional<std::int64_t> data_version;
    // Litematica: write the regions the metadata names (a Litematica file's own) instead of one
    // region over the whole box. Other writers, and contents without regions, ignore it.
    bool keep_regions = false;
};

// A whole file, compressed as its format stores it, and what the format could not carry
// ("biomes: the structure format has none"), empty when nothing was lost.
struct WrittenFile {
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> losses;
};

using WriteResult = std::expected<WrittenFile, std::string>;
using FormatWriter = WriteResult (*)(const SchematicContents& contents,
                                     const WriteOptions& options);

// Whether a value fits the NBT Int a format stores it in.
inline bool fits_int(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}

// The data version a writer stores: the source's, else the caller's, else the default.
inline std::int64_t data_version_for(const SchematicContents& contents,
                                     const WriteOptions& options) {
    if (contents.metadata.data_version) return *contents.metadata.data_version;
    if (options.data_version) return *options.data_version;
    return kDefaultDataVersion;
}

}  // namespace qubra
