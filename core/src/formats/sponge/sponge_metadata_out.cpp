/*
 * Turns a schematic's metadata into what a Sponge writer of version 2 or 3 puts in the file: a
 * "Metadata" compound, an optional "Offset", the other root entries to write back, and a message
 * for each piece the format cannot hold. sponge_metadata_out first records the losses, then for
 * version 3 splits the world offset into a copy origin, placed as Metadata.WorldEdit.Origin, and a
 * distance, written as Offset. Extra's entries are carried only for a Sponge source or contents
 * with an empty source_key. Every helper appends to the same losses vector, so messages keep call
 * order.
 */
#include "formats/sponge/sponge_metadata_out.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

namespace qubra {

namespace {

// Entries the writer makes itself, whatever extra holds under these names: the layout
// (sizes, palettes, data) is the contents', and the mapped fields are written from theirs.
constexpr std::array<std::string_view, 19> kWritten = {
    "Version",      "DataVersion",   "Metadata",        "Width",    "Height",
    "Length",       "Offset",        "PaletteMax",      "Palette",  "BlockData",
    "Blocks",       "BlockEntities", "TileEntities",    "Entities", "Biomes",
    "BiomePalette", "BiomeData",     "BiomePaletteMax", "Schematic"};
// Names inside extra's "Metadata" that metadata_compound writes from the fields themselves, so
// copies of them in extra are skipped rather than written twice.
constexpr std::array<std::string_view, 3> kMappedFields = {"Name", "Author", "Date"};
// How many names listed() spells out before summing up the rest.
constexpr std::size_t kNamesListed = 6;

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
}

void add(NbtCompound& compound, std::string name, NbtValue value) {
    compound.names.push_back(std::move(name));
    compound.values.push_back(std::move(value));
}

NbtValue int_array(const std::array<std::int32_t, 3>& values) {
    return {TagKind::IntArray, std::vector<std::int32_t>(values.begin(), values.end())};
}

// "Foo, Bar" for at most a few names, then how many more.
std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < kNamesListed; ++i)
        text += (i == 0 ? "" : ", ") + names[i];
    // Eight names give the first six joined by ", " and then " and 2 more"; six or fewer get no
    // tail.
    if (names.size() > kNamesListed)
        text += " and " + std::to_string(names.size() - kNamesListed) + " more";
    return text;
}

// An Offset or Origin is taken only as an IntArray of exactly three ints; any other kind or length
// reads as nullopt.
std::optional<std::array<std::int32_t, 3>> int_triple(const NbtValue& value) {
    const auto* ints = std::get_if<std::vector<std::int32_t>>(&value.value);
    if (value.kind != TagKind::IntArray || ints == nullptr || ints->size() != 3)
        return std::nullopt;
    return std::array<std::int32_t, 3>{(*ints)[0], (*ints)[1], (*ints)[2]};
}

// Version 3 states the corner as Metadata.WorldEdit.Origin plus Offset (the corner's
// distance from the copy origin), as WorldEdit reads them. `origin` is what makes the sum the
// contents' offset with the Offset written; none takes away an origin that would say an
// offset the contents do not have.
void place_origin(NbtCompound& metadata, const std::optional<std::array<std::int32_t, 3>>& origin,
                  std::vector<std::string>& losses) {
    NbtValue* worldedit = metadata.find("WorldEdit");
    // A WorldEdit entry of another kind is replaced in place by an empty compound and reported, so
    // an Origin can still be put into it.
    if (worldedit != nullptr && worldedit->kind != TagKind::Compound) {
        losses.emplace_back("extra: Metadata.WorldEdit is not a Compound and is left out");
        *worldedit = NbtValue{TagKind::Compound, NbtCompound{}};
    }
    // With no WorldEdit entry and no origin, nothing is added; otherwise a new compound is
    // appended and reached through values.back(), which stays valid because nothing else is pushed
    // into `metadata` here.
    if (worldedit == nullptr) {
        if (!origin) return;
        add(metadata, "WorldEdit", NbtValue{TagKind::Compound, NbtCompound{}});
        worldedit = &metadata.values.back();
    }
    NbtCompound& section = worldedit->compound();
    NbtValue* stored = section.find("Origin");
    // Origin is overwritten when present and appended when not; with no origin a carried Origin is
    // removed so it cannot state an offset the contents lack.
    if (origin && stored != nullptr) {
        *stored = int_array(*origin);
    } else if (origin) {
        add(section, "Origin", int_array(*origin));
    } else if (stored != nullptr) {
        // The value is erased at the same position as the name, keeping the parallel names and
        // values vectors aligned.
        const auto at = std::ranges::find(section.names, "Origin");
        section.values.erase(section.values.begin() + (at - section.names.begin()));
        section.names.erase(at);
    }
}

// The copy origin that puts the corner at `offset` with `distance` written as Offset; the
// offset itself with no distance when the difference leaves the Int range.
std::pair<std::array<std::int32_t, 3>, std::optional<std::array<std::int32_t, 3>>> split_offset(
    const std::array<std::int32_t, 3>& offset,
    const std::optional<std::array<std::int32_t, 3>>& distance) {
    // Offset (10, 64, -5) with distance (2, 0, 3) gives origin (8, 64, -8); the reader's sum, 8+2,
    // 64+0, -8+3, restores (10, 64, -5).
    if (!distance) return {offset, std::nullopt};
    std::array<std::int32_t, 3> origin{};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        // The difference is taken in 64 bits so that, for example, an offset at the Int minimum
        // minus a positive distance is caught instead of wrapping.
        const std::int64_t value = std::int64_t{offset[axis]} - (*distance)[axis];
        if (value < std::numeric_limits<std::int32_t>::min() ||
            value > std::numeric_limits<std::int32_t>::max())
            return {offset, std::nullopt};
        origin[axis] = static_cast<std::int32_t>(value);
    }
    return {origin, distance};
}

NbtCompound metadata_compound(const SchematicMetadata& fields, bool carried,
                              const std::optional<std::array<std::int32_t, 3>>& origin, int version,
                              std::vector<std::string>& losses) {
    NbtCompound metadata;
    // Mapped fields come first, in the order Name, Author, Date, each only when set.
    if (fields.name) add(metadata, "Name", {TagKind::String, *fields.name});
    if (fields.author) add(metadata, "Author", {TagKind::String, *fields.author});
    if (fields.created) add(metadata, "Date", {TagKind::Long, *fields.created});
    // Extra's "Metadata" is used only when carried and a Compound; its unmapped entries follow
    // unchanged, in their order.
    const NbtValue* kept = carried ? fields.extra.find("Metadata", TagKind::Compound) : nullptr;
    if (kept != nullptr) {
        const NbtCompound& entries = kept->compound();
        for (std::size_t i = 0; i < entries.names.size(); ++i) {
            if (!is_one_of(kMappedFields, entries.names[i]))
                add(metadata, entries.names[i], entries.values[i]);
        }
    }
    // Only version 3 records the copy origin here; version 2 writes the world offset as the root
    // Offset instead.
    if (version == 3) place_origin(metadata, origin, losses);
    return metadata;
}

// What the other formats' metadata says that a Sponge file has no place for.
void field_losses(const SchematicContents& contents, bool carried,
                  std::vector<std::string>& losses) {
    const SchematicMetadata& fields = contents.metadata;
    if (fields.description)
        losses.emplace_back("description: the Sponge format has no field for it");
    if (fields.modified)
        losses.emplace_back("modified date: the Sponge format has no field for it");
    if (fields.regions.size() > 1) {
        std::vector<std::string> names;
        for (const RegionInfo& region : fields.regions)
            names.push_back(region.name);
        losses.push_back("regions: " + std::to_string(names.size()) +
                         " regions are merged into one box, their names are lost (" +
                         listed(names) + ")");
    }
    if (fields.palettes && *fields.palettes > 1) {
        losses.push_back("palettes: the other " + std::to_string(*fields.palettes - 1) +
                         " palettes of the structure are not carried");
    }
    // Entries of a non-Sponge source are never written, so all of them are reported at once.
    if (!carried && !fields.extra.names.empty()) {
        losses.push_back("extra: " + std::to_string(fields.extra.names.size()) +
                         " root entries of the " + contents.source_key + " file are not carried (" +
                         listed(fields.extra.names) + ")");
    }
}

// The source's own Offset, for version 3 from a Sponge source: the distance WorldEdit pastes at.
std::optional<std::array<std::int32_t, 3>> stored_distance(const NbtCompound& extra) {
    // A malformed stored Offset gives no distance, so split_offset then puts the whole offset into
    // the origin.
    const NbtValue* offset = extra.find("Offset");
    return offset != nullptr ? int_triple(*offset) : std::nullopt;
}

}  // namespace

SpongeMetadataOut sponge_metadata_out(const SchematicContents& contents, int version) {
    const SchematicMetadata& fields = contents.metadata;
    // Contents from a Sponge file or built by hand (empty key) carry extra's entries; those of any
    // other source are dropped.
    const bool carried = contents.source_key.empty() || contents.source_key == "SPONGE";
    SpongeMetadataOut out;
    field_losses(contents, carried, out.losses);
    std::optional<std::array<std::int32_t, 3>> origin;
    if (version == 3 && fields.offset) {
        const auto distance = carried ? stored_distance(fields.extra) : std::nullopt;
        auto [copy_origin, written] = split_offset(*fields.offset, distance);
        origin = copy_origin;
        out.offset = written;
    }
    out.metadata = metadata_compound(fields, carried, origin, version, out.losses);
    // Version 2's Offset is the world position itself, none when the contents have no offset.
    if (version == 2) out.offset = fields.offset;
    if (!carried) return out;
    const NbtCompound& extra = fields.extra;
    for (std::size_t i = 0; i < extra.names.size(); ++i) {
        const std::string& name = extra.names[i];
        // In version 3 a well-formed stored Offset is already the distance when the contents have
        // an offset, and is written as it stands when they have none; in version 2 it is reported
        // lost.
        if (name == "Offset") {
            const bool kept = version == 3 && int_triple(extra.values[i]).has_value();
            if (version == 3 && !fields.offset && kept) out.offset = int_triple(extra.values[i]);
            if (!kept) {
                out.losses.emplace_back(
                    version == 3 ? "extra: Offset is not an Int array of 3"
                                 : "extra: version 3's Offset has no place in version 2");
            }
            continue;
        }
        // Any other name is copied as is unless the writer makes that entry itself.
        if (!is_one_of(kWritten, name)) add(out.extra, name, extra.values[i]);
    }
    return out;
}

}  // namespace qubra
