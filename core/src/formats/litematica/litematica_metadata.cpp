/*
 * Gathers the non-block data of a Litematica file at header time and turns it into
 * SchematicMetadata later. litematica_metadata_entries copies every root entry except Regions,
 * along with each region's name, Position and Size, and stores the enclosing box.
 * litematica_metadata then reads Version, MinecraftDataVersion and five known fields of the
 * Metadata compound. It fails with a "Litematica"-prefixed message on a malformed entry and keeps
 * every tag it does not map in extra.
 */
#include "formats/litematica/litematica_metadata.hpp"

#include <array>
#include <unordered_map>

#include "formats/metadata_entries.hpp"

namespace qubra {

namespace {

constexpr std::string_view kPrefix = "Litematica";

// Each Int is narrowed to 32 bits, and a missing vector or axis yields 0. compound() is called
// without a kind check, so the caller passes only Compound values, as regions_of does.
std::array<std::int32_t, 3> vector_of(const NbtValue& region, std::string_view name) {
    std::array<std::int32_t, 3> vector{};
    const NbtValue* value = region.compound().find(name, TagKind::Compound);
    if (value == nullptr) return vector;
    const std::array<std::string_view, 3> axes = {"x", "y", "z"};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (const NbtValue* component = value->compound().find(axes[axis], TagKind::Int))
            vector[axis] = static_cast<std::int32_t>(component->integer());
    }
    return vector;
}

// As the block read takes them: in file order, of several with one name the last at its place.
std::vector<RegionInfo> regions_of(const NbtCompound& regions) {
    // For names A, B, A, last maps A to 2, so the result holds B and then the second A.
    std::unordered_map<std::string_view, std::size_t> last;
    for (std::size_t i = 0; i < regions.names.size(); ++i)
        last[regions.names[i]] = i;
    std::vector<RegionInfo> infos;
    for (std::size_t i = 0; i < regions.names.size(); ++i) {
        if (last[regions.names[i]] != i || regions.values[i].kind != TagKind::Compound) continue;
        infos.push_back({regions.names[i], vector_of(regions.values[i], "Position"),
                         vector_of(regions.values[i], "Size")});
    }
    return infos;
}

// All five values are read before any is stored, so on a failure result keeps the fields it had.
std::expected<void, std::string> read_metadata_compound(const NbtCompound& metadata,
                                                        SchematicMetadata& result) {
    auto name = metadata_string(metadata, "Name", kPrefix);
    if (!name) return std::unexpected(std::move(name.error()));
    auto author = metadata_string(metadata, "Author", kPrefix);
    if (!author) return std::unexpected(std::move(author.error()));
    auto description = metadata_string(metadata, "Description", kPrefix);
    if (!description) return std::unexpected(std::move(description.error()));
    const auto created = metadata_integer(metadata, "TimeCreated", kPrefix);
    if (!created) return std::unexpected(created.error());
    const auto modified = metadata_integer(metadata, "TimeModified", kPrefix);
    if (!modified) return std::unexpected(modified.error());
    result.name = std::move(*name);
    result.author = std::move(*author);
    result.description = std::move(*description);
    result.created = *created;
    result.modified = *modified;
    return {};
}

}  // namespace

bool litematica_whole_entry(std::string_view name, std::size_t depth) {
    return depth == 1 && name != "Regions";
}

LitematicaMetadataEntries litematica_metadata_entries(const NbtCompound& root,
                                                      const std::optional<Boundary>& box) {
    LitematicaMetadataEntries kept;
    // Left out of `extra`: "Regions", which holds the blocks, block entities, entities and
    // ticks that the block reads and their own calls reach; its positions and sizes are
    // `regions`.
    constexpr std::array<std::string_view, 1> kRegions = {"Regions"};
    kept.entries = metadata_without(root, kRegions);
    // If Regions is missing or is not a Compound, regions stays empty.
    if (const NbtValue* regions = root.find("Regions", TagKind::Compound))
        kept.regions = regions_of(regions->compound());
    kept.box = box;
    return kept;
}

std::expected<SchematicMetadata, std::string> litematica_metadata(
    const LitematicaMetadataEntries& kept) {
    SchematicMetadata result;
    const auto version = metadata_integer(kept.entries, "Version", kPrefix);
    if (!version) return std::unexpected(version.error());
    const auto data_version = metadata_integer(kept.entries, "MinecraftDataVersion", kPrefix);
    if (!data_version) return std::unexpected(data_version.error());
    result.version = *version;
    result.data_version = *data_version;
    // Metadata is optional: when it is absent, only the root-level fields are filled. When it is
    // present with any other kind, the whole read fails.
    const NbtValue* metadata = kept.entries.find("Metadata");
    if (metadata != nullptr && metadata->kind != TagKind::Compound)
        return std::unexpected(std::string("Litematica: 'Metadata' tag is not a Compound"));
    result.regions = kept.regions;
    // Litematica states no world position: the nearest is where the enclosing box's minimum
    // lies from the schematic's origin, which is the placement's origin once placed.
    if (kept.box) result.offset = std::array{kept.box->min_x, kept.box->min_y, kept.box->min_z};
    constexpr std::array<std::string_view, 3> kMapped = {"Version", "MinecraftDataVersion",
                                                         "Metadata"};
    // extra starts as the root entries without the three mapped ones.
    result.extra = metadata_without(kept.entries, kMapped);
    if (metadata == nullptr) return result;
    // A failure here discards the result entirely, including the version and extra already set.
    if (auto read = read_metadata_compound(metadata->compound(), result); !read)
        return std::unexpected(std::move(read.error()));
    constexpr std::array<std::string_view, 5> kMappedFields = {"Name", "Author", "Description",
                                                               "TimeCreated", "TimeModified"};
    // If Metadata holds Name, Author and one other tag, only that other tag goes into extra, under
    // a new Metadata compound. If it holds only mapped fields, nothing is added.
    NbtCompound rest = metadata_without(metadata->compound(), kMappedFields);
    if (!rest.names.empty()) {
        result.extra.names.emplace_back("Metadata");
        result.extra.values.push_back(NbtValue{TagKind::Compound, std::move(rest)});
    }
    return result;
}

}  // namespace qubra
