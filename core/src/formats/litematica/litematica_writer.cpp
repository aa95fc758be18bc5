/*
 * Turns SchematicContents into a gzip-compressed Litematica file. write_litematica checks the
 * version and the data version, asks region_layout for the regions, has document_of build the
 * whole uncompressed NBT, and only then compresses it and lists what the format could not hold.
 * document_of counts every region's palette indices first, because the Metadata compound, written
 * before Regions, carries the total block count. It then hands the same counts to write_region.
 * Entries the reader kept from a Litematica source are written back beside the ones written here,
 * with those names skipped.
 */
#include "formats/litematica/litematica_writer.hpp"

#include <array>
#include <chrono>
#include <limits>

#include "formats/litematica/litematica_block_states.hpp"
#include "formats/litematica/litematica_region_layout.hpp"
#include "formats/litematica/litematica_region_writer.hpp"
#include "formats/state_counts.hpp"
#include "formats/write_losses.hpp"
#include "io/gzip_compress.hpp"
#include "nbt/nbt_tree_writer.hpp"

namespace qubra {

namespace {

// Both the prefix of every error message and the key passed to keeps_extra when deciding whether
// the source's leftover entries are written back.
constexpr std::string_view kKey = "LITEMATICA";
// Litematica has written sub-version 1 beside versions 6 and 7 since it fixed the positions of
// sleeping entities.
constexpr std::int32_t kSubVersion = 1;
// Version 7 came with 1.20.5, whose block entity and entity data the game changed; version 6
// is what Litematica writes for 1.20.4 (data version 3700) and older.
constexpr std::int64_t kLastVersion6Data = 3700;

using Result = std::expected<void, std::string>;

// Example: failed("version must be 6 or 7, not 5") gives the error "LITEMATICA: version must be 6
// or 7, not 5".
std::unexpected<std::string> failed(const std::string& message) {
    return std::unexpected(std::string(kKey) + ": " + message);
}

// Milliseconds since the Unix epoch by the system clock, the unit TimeCreated and TimeModified are
// written in.
std::int64_t now_in_milliseconds() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

// The header is written first and the value only if the header succeeded. The value is narrowed to
// the 32-bit Int the tag holds, which is why write_litematica checks the data version with
// fits_int.
Result write_int(NbtWriter& writer, std::string_view name, std::int64_t value) {
    if (auto header = writer.entry(TagKind::Int, name); !header) return header;
    writer.int_value(static_cast<std::int32_t>(value));
    return {};
}

Result write_long(NbtWriter& writer, std::string_view name, std::int64_t value) {
    if (auto header = writer.entry(TagKind::Long, name); !header) return header;
    writer.long_value(value);
    return {};
}

// Unlike the number writers, writing the value itself can fail, so its result is returned as is.
Result write_string(NbtWriter& writer, std::string_view name, std::string_view value) {
    if (auto header = writer.entry(TagKind::String, name); !header) return header;
    return writer.string(value);
}

// The entries of the source's own "Metadata" (a preview image, a tool's name) that the reader
// left in `extra`, when they belong here.
const NbtCompound* kept_metadata_entries(const SchematicContents& contents) {
    // Without keeps_extra, or without a compound named Metadata in extra, nothing is carried over.
    if (!keeps_extra(contents, kKey)) return nullptr;
    const NbtValue* kept = contents.metadata.extra.find("Metadata", TagKind::Compound);
    return kept != nullptr ? &kept->compound() : nullptr;
}

// Litematica counts the volume and the blocks of every region, the positions regions share once
// for each.
Result write_metadata(NbtWriter& writer, const SchematicContents& contents,
                      const RegionLayout& layout, std::uint64_t blocks) {
    const SchematicMetadata& metadata = contents.metadata;
    const Boundary& box = contents.box;
    // Read once, so that a missing creation time and a missing modification time get the same
    // value.
    const std::int64_t now = now_in_milliseconds();
    if (auto header = writer.entry(TagKind::Compound, "Metadata"); !header) return header;
    // The first region's name stands in when the source has no name; Author and Description fall
    // back to empty strings.
    const std::string& region_name = layout.regions.front().name;
    if (auto name = write_string(writer, "Name", metadata.name.value_or(region_name)); !name)
        return name;
    if (auto author = write_string(writer, "Author", metadata.author.value_or("")); !author)
        return author;
    const std::string description = metadata.description.value_or("");
    if (auto written = write_string(writer, "Description", description); !written) return written;
    const auto regions = static_cast<std::int64_t>(layout.regions.size());
    if (auto count = write_int(writer, "RegionCount", regions); !count) return count;
    // Summed in 64 bits before being narrowed to an Int.
    std::uint64_t volume = 0;
    for (const WrittenRegion& region : layout.regions)
        volume += region.box.volume();
    if (auto total = write_int(writer, "TotalVolume", static_cast<std::int64_t>(volume)); !total)
        return total;
    if (auto total = write_int(writer, "TotalBlocks", static_cast<std::int64_t>(blocks)); !total)
        return total;
    if (auto created = write_long(writer, "TimeCreated", metadata.created.value_or(now)); !created)
        return created;
    if (auto modified = write_long(writer, "TimeModified", metadata.modified.value_or(now));
        !modified)
        return modified;
    // EnclosingSize is the extent of the whole contents box, not of the regions. It is closed
    // before the kept entries so that they land directly in Metadata.
    if (auto header = writer.entry(TagKind::Compound, "EnclosingSize"); !header) return header;
    const std::array<std::int64_t, 3> extent = {box.d_x, box.d_y, box.d_z};
    constexpr std::array<std::string_view, 3> kAxes = {"x", "y", "z"};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (auto entry = write_int(writer, kAxes[axis], extent[axis]); !entry) return entry;
    }
    writer.end_compound();
    if (const NbtCompound* kept = kept_metadata_entries(contents)) {
        // Names written above are skipped, so the kept compound cannot add a second entry of the
        // same name.
        constexpr std::array<std::string_view, 9> kWritten = {
            "Name",        "Author",      "Description",  "RegionCount",  "TotalVolume",
            "TotalBlocks", "TimeCreated", "TimeModified", "EnclosingSize"};
        if (auto written = write_nbt_entries(writer, *kept, kWritten); !written) return written;
    }
    // Closes Metadata; document_of writes the remaining root entries after it.
    writer.end_compound();
    return {};
}

std::vector<std::string> losses_of(const SchematicContents& contents, const RegionLayout& layout,
                                   std::int64_t version, std::int64_t data_version) {
    std::vector<std::string> losses;
    const SchematicMetadata& metadata = contents.metadata;
    const Boundary& box = contents.box;
    // Litematica places its regions relative to the placement: the box's own minimum is
    // kept, a world position is not.
    if (metadata.offset && *metadata.offset != std::array{box.min_x, box.min_y, box.min_z})
        losses.emplace_back("offset: Litematica has no world position");
    // Biomes are reported only when the contents hold any indices.
    if (!contents.biomes.indices.empty()) losses.emplace_back("biomes: Litematica has none");
    // The file is still written as asked and the mismatch is only reported. Example: with version
    // 6 and data version 3800, the loss names 3800 and points to version 7.
    if (version == 6 && data_version > kLastVersion6Data) {
        losses.push_back("version: 6 is for data version 3700 (1.20.4) and older, not " +
                         std::to_string(data_version) + "; 7 is for newer");
    }
    add_palettes_loss(metadata, losses);
    // The layout's own losses follow the format's.
    losses.insert(losses.end(), layout.losses.begin(), layout.losses.end());
    // Extra entries are reported lost only when they are not written back.
    if (!keeps_extra(contents, kKey)) add_extra_loss(contents, losses);
    return losses;
}

std::expected<std::vector<std::uint8_t>, std::string> document_of(const SchematicContents& contents,
                                                                  const RegionLayout& layout,
                                                                  std::int64_t version,
                                                                  std::int64_t data_version) {
    // Each region's counts of palette indices, which the metadata's block count needs before
    // the regions are written.
    std::vector<std::vector<std::uint64_t>> counts;
    counts.reserve(layout.regions.size());
    std::uint64_t blocks = 0;
    for (const WrittenRegion& region : layout.regions) {
        counts.push_back(region_state_counts(contents, region.box));
        // block_count turns the region's palette counts into its number of blocks; the sum becomes
        // TotalBlocks.
        blocks += block_count(contents, counts.back());
    }
    NbtWriter writer;
    if (auto root = writer.root(TagKind::Compound, ""); !root) return std::unexpected(root.error());
    if (auto written = write_int(writer, "Version", version); !written)
        return std::unexpected(written.error());
    if (auto written = write_int(writer, "SubVersion", kSubVersion); !written)
        return std::unexpected(written.error());
    if (auto written = write_int(writer, "MinecraftDataVersion", data_version); !written)
        return std::unexpected(written.error());
    if (auto written = write_metadata(writer, contents, layout, blocks); !written)
        return std::unexpected(written.error());
    // Kept root entries go between Metadata and Regions, minus the five names written here.
    if (keeps_extra(contents, kKey)) {
        constexpr std::array<std::string_view, 5> kWritten = {
            "Version", "SubVersion", "MinecraftDataVersion", "Metadata", "Regions"};
        if (auto written = write_nbt_entries(writer, contents.metadata.extra, kWritten); !written)
            return std::unexpected(written.error());
    }
    if (auto header = writer.entry(TagKind::Compound, "Regions"); !header)
        return std::unexpected(header.error());
    // counts[i] was made for layout.regions[i] above, so both are indexed together.
    for (std::size_t i = 0; i < layout.regions.size(); ++i) {
        if (auto written = write_region(writer, contents, layout.regions[i], counts[i]); !written)
            return std::unexpected(written.error());
    }
    // The first end closes Regions and the second closes the root compound, before take hands over
    // the bytes.
    writer.end_compound();
    writer.end_compound();
    return writer.take();
}

}  // namespace

WriteResult write_litematica(const SchematicContents& contents, const WriteOptions& options) {
    // Version 6 is used when none is asked for; any value other than 6 or 7 fails before anything
    // is written.
    const std::int64_t version = options.version.value_or(6);
    if (version != 6 && version != 7)
        return failed("version must be 6 or 7, not " + std::to_string(version));
    const std::int64_t data_version = data_version_for(contents, options);
    // Checked here because write_int would otherwise narrow the value without a word.
    if (!fits_int(data_version))
        return failed("data version " + std::to_string(data_version) + " does not fit in an Int");
    const auto layout = region_layout(contents, options.keep_regions);
    if (!layout) return failed(layout.error());
    // The document is built whole before compression, so a failure in any region leaves no partial
    // file.
    const auto document = document_of(contents, *layout, version, data_version);
    if (!document) return failed(document.error());
    auto compressed = gzip_compress(*document, options.compress_level);
    if (!compressed) return failed(compressed.error());
    // Losses are worked out only once the file is written, from the same layout and versions.
    return WrittenFile{std::move(*compressed), losses_of(contents, *layout, version, data_version)};
}

}  // namespace qubra
