#include "formats/sponge/sponge_metadata.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "formats/metadata_entries.hpp"

namespace qubra {

namespace {

constexpr std::string_view kPrefix = "Sponge";

// Left out of `extra`: the block data and palette, the "Blocks" container (version 3), the
// block entities ("TileEntities" in version 1), the entities and the biomes (version 3's
// "Biomes", version 2's "BiomeData" and "BiomePalette"): the block reads and their own calls
// reach them. "Schematic" is version 3's wrapper, whose entries are taken one by one.
constexpr std::array<std::string_view, 10> kBlockData = {
    "Schematic",    "BlockData", "Palette", "Blocks",    "BlockEntities",
    "TileEntities", "Entities",  "Biomes",  "BiomeData", "BiomePalette"};

bool is_block_data(std::string_view name) {
    return std::ranges::find(kBlockData, name) != kBlockData.end();
}

void move_entries(NbtCompound& from, NbtCompound& into) {
    for (std::size_t i = 0; i < from.names.size(); ++i) {
        if (is_block_data(from.names[i])) continue;
        into.names.push_back(std::move(from.names[i]));
        into.values.push_back(std::move(from.values[i]));
    }
}

// Where the box's minimum corner lies in the world, as WorldEdit reads it. Versions 1 and 2
// store that corner as "Offset" (Metadata.WEOffsetX/Y/Z is the copy origin's distance from
// it). Version 3 stores the copy origin as Metadata.WorldEdit.Origin and the corner's
// distance from it as "Offset" (zero when absent): the corner is their sum. Without the
// origin, a version 3 file does not say where it lies.
std::expected<std::optional<std::array<std::int32_t, 3>>, std::string> world_offset(
    const SpongeMetadataEntries& kept, const NbtCompound* metadata) {
    auto stored = metadata_int_triple(kept.entries, "Offset", kPrefix);
    if (!stored || !kept.nested) return stored;
    const NbtValue* worldedit = metadata ? metadata->find("WorldEdit") : nullptr;
    if (worldedit == nullptr) return std::nullopt;
    if (worldedit->kind != TagKind::Compound)
        return std::unexpected(std::string("Sponge: 'WorldEdit' tag is not a Compound"));
    auto origin = metadata_int_triple(worldedit->compound(), "Origin", kPrefix);
    if (!origin || !*origin) return origin;
    const auto distance = stored->value_or(std::array<std::int32_t, 3>{});
    std::array<std::int32_t, 3> corner{};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const std::int64_t sum = std::int64_t{(**origin)[axis]} + distance[axis];
        if (sum < std::numeric_limits<std::int32_t>::min() ||
            sum > std::numeric_limits<std::int32_t>::max())
            return std::unexpected(std::string("Sponge: 'Offset' plus 'Origin' is out of range"));
        corner[axis] = static_cast<std::int32_t>(sum);
    }
    return corner;
}

std::expected<void, std::string> read_metadata_compound(const NbtCompound& metadata,
                                                        SchematicMetadata& result) {
    auto name = metadata_string(metadata, "Name", kPrefix);
    if (!name) return std::unexpected(std::move(name.error()));
    auto author = metadata_string(metadata, "Author", kPrefix);
    if (!author) return std::unexpected(std::move(author.error()));
    const auto date = metadata_integer(metadata, "Date", kPrefix);
    if (!date) return std::unexpected(date.error());
    result.name = std::move(*name);
    result.author = std::move(*author);
    result.created = *date;
    return {};
}

}  // namespace

bool sponge_whole_entry(std::string_view name, std::size_t depth) {
    // Depth 1 is the root's entries, 2 those of version 3's "Schematic".
    return (depth == 1 || depth == 2) && !is_block_data(name);
}

SpongeMetadataEntries take_sponge_metadata_entries(NbtCompound& root, bool nested) {
    SpongeMetadataEntries kept;
    kept.nested = nested;
    if (NbtValue* schematic = root.find("Schematic");
        schematic != nullptr && schematic->kind == TagKind::Compound)
        move_entries(schematic->compound(), kept.entries);
    move_entries(root, kept.entries);
    return kept;
}

std::expected<SchematicMetadata, std::string> sponge_metadata(const SpongeMetadataEntries& kept) {
    SchematicMetadata result;
    const auto version = metadata_integer(kept.entries, "Version", kPrefix);
    if (!version) return std::unexpected(version.error());
    const auto data_version = metadata_integer(kept.entries, "DataVersion", kPrefix);
    if (!data_version) return std::unexpected(data_version.error());
    result.version = *version;
    result.data_version = *data_version;
    const NbtValue* metadata = kept.entries.find("Metadata");
    if (metadata != nullptr && metadata->kind != TagKind::Compound)
        return std::unexpected(std::string("Sponge: 'Metadata' tag is not a Compound"));
    const NbtCompound* fields = metadata == nullptr ? nullptr : &metadata->compound();
    if (fields != nullptr) {
        if (auto read = read_metadata_compound(*fields, result); !read)
            return std::unexpected(std::move(read.error()));
    }
    const auto offset = world_offset(kept, fields);
    if (!offset) return std::unexpected(offset.error());
    result.offset = *offset;

    // Version 3's "Offset" is not the world position and stays.
    constexpr std::array<std::string_view, 4> kMapped = {"Version", "DataVersion", "Metadata",
                                                         "Offset"};
    result.extra = metadata_without(
        kept.entries, std::span(kMapped).first(kept.nested ? kMapped.size() - 1 : kMapped.size()));
    if (fields != nullptr) {
        constexpr std::array<std::string_view, 3> kMappedFields = {"Name", "Author", "Date"};
        NbtCompound rest = metadata_without(*fields, kMappedFields);
        if (!rest.names.empty()) {
            result.extra.names.emplace_back("Metadata");
            result.extra.values.push_back(NbtValue{TagKind::Compound, std::move(rest)});
        }
    }
    return result;
}

}  // namespace qubra
