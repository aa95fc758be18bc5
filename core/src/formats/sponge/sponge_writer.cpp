/*
 * Builds a Sponge schematic of version 2 or 3 from schematic contents and gzips it. write_sponge
 * checks the version and the box, builds the SpongePalette that sizes and encodes the block data,
 * then passes contents, version and metadata to SpongeDocument. The document writes its entries
 * through one SpongeNbtOutput and takes the bytes in two parts, those before the block data and
 * those after it. The gzip writer then receives the head, the encoded block data a slice at a
 * time, and the tail, in that order. What the format cannot hold is left out and described in the
 * metadata's losses, which come back with the file.
 */
#include "formats/sponge/sponge_writer.hpp"

#include <algorithm>
#include <cmath>

#include "formats/sponge/sponge_biome_data.hpp"
#include "formats/sponge/sponge_metadata_out.hpp"
#include "formats/sponge/sponge_nbt_output.hpp"
#include "formats/sponge/sponge_palette.hpp"
#include "io/gzip_writer.hpp"

namespace qubra {

namespace {

// Each side is written below as a 16-bit Short, so it must fit in 16 unsigned bits.
constexpr std::uint32_t kMaxSide = 65535;
// Beside the block data: the palette, the lists and the metadata, usually far smaller.
constexpr std::size_t kReservedBeside = 1 << 16;

// Every message carries the format's prefix, so a caller can tell which writer failed.
std::unexpected<std::string> error(const std::string& message) {
    return std::unexpected("SPONGE: " + message);
}

// With no version given the result is 3; a requested version of 1 gives "version must be 2 or 3,
// not 1".
std::expected<int, std::string> version_of(const WriteOptions& options) {
    const std::int64_t version = options.version.value_or(3);
    if (version != 2 && version != 3)
        return error("version must be 2 or 3, not " + std::to_string(version));
    return static_cast<int>(version);
}

// Sides are checked in x, y, z order and the first one too large is reported, so a box 70000 wide
// and 70000 high fails on "wide"; the volume is checked only after all three sides pass.
std::expected<void, std::string> check_size(const Boundary& box) {
    const std::pair<std::uint32_t, const char*> sides[] = {
        {box.d_x, "wide"}, {box.d_y, "high"}, {box.d_z, "long"}};
    for (const auto& [size, word] : sides) {
        if (size > kMaxSide) {
            return error("the box is " + std::to_string(size) + " blocks " + word +
                         "; the format holds at most 65535");
        }
    }
    if (box.volume() > kMaxPositions) {
        return error("the box holds " + std::to_string(box.volume()) +
                     " positions; readers take at most 4294967295");
    }
    return {};
}

// How far a coordinate inside the box lies from its minimum, in the wrapping arithmetic of
// its corners.
std::int32_t distance(std::int32_t minimum, std::int32_t coordinate) {
    // Subtracting as unsigned values wraps instead of overflowing: minimum 2147483647 with
    // coordinate -2147483648 gives 1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(coordinate) -
                                     static_cast<std::uint32_t>(minimum));
}

// Lays the document out entry by entry; a fault of the NBT writer (a string too long) comes
// out of write() at the end.
class SpongeDocument {
  public:
    // contents_ is kept by reference, so the contents must outlive the document; metadata is moved
    // in because its losses are handed out with the result.
    SpongeDocument(const SchematicContents& contents, int version, SpongeMetadataOut metadata)
        : contents_(contents), version_(version), metadata_(std::move(metadata)) {}

    // The document goes to the compressor in three parts: everything before the block data,
    // the block data encoded a slice at a time, and everything after it. The data is most of
    // the document, and is never whole in memory.
    WriteResult write(const SpongePalette& palette, const WriteOptions& options) {
        // Only the entries beside the block data pass through out_, so this reservation usually
        // covers them.
        out_.reserve(kReservedBeside);
        const bool nested = version_ == 3;
        // Version 3 nests everything in a "Schematic" compound under an unnamed root, while
        // version 2 names the root itself "Schematic".
        out_.root_compound(nested ? "" : "Schematic");
        if (nested) out_.begin_compound("Schematic");
        header(options);
        blocks_head(palette);
        // The head ends with the block data's array header, whose length already counts
        // palette.data_size() bytes that are not in out_; take() also carries the first fault of
        // the NBT writer.
        auto head = out_.take();
        if (!head) return error(head.error());
        // The block entities, and for version 3 the end of "Blocks", follow the data inside the
        // same compound, so they open the tail.
        blocks_tail();
        biomes();
        entities();
        out_.entries(metadata_.extra);
        // The nested "Schematic" compound closes before the root.
        if (nested) out_.end_compound();
        out_.end_compound();
        auto tail = out_.take();
        if (!tail) return error(tail.error());

        // The whole size is known before any block data is encoded, because the palette states the
        // encoded length ahead of time.
        const std::size_t document_size = head->size() + palette.data_size() + tail->size();
        auto gzip = GzipWriter::create(options.compress_level, document_size);
        if (!gzip) return error(gzip.error());
        // The order of these three calls is the document's byte order: head, data, then tail with
        // finish.
        if (auto added = gzip->add(*head); !added) return error(added.error());
        if (auto added = add_block_data(*gzip, palette); !added) return error(added.error());
        auto compressed = gzip->finish(*tail);
        if (!compressed) return error(compressed.error());
        return WrittenFile{std::move(*compressed), std::move(metadata_.losses)};
    }

  private:
    void header(const WriteOptions& options) {
        out_.int_entry("Version", version_);
        out_.int_entry("DataVersion",
                       static_cast<std::int32_t>(data_version_for(contents_, options)));
        // An empty metadata compound is left out rather than written empty.
        if (!metadata_.metadata.names.empty()) out_.compound_entry("Metadata", metadata_.metadata);
        const Boundary& box = contents_.box;
        // Sizes up to 65535 are stored as their 16 bits; readers take them as unsigned.
        out_.short_entry("Width", static_cast<std::int16_t>(box.d_x));
        out_.short_entry("Height", static_cast<std::int16_t>(box.d_y));
        out_.short_entry("Length", static_cast<std::int16_t>(box.d_z));
        // Offset is written only when the metadata supplies one.
        if (metadata_.offset) out_.int_array_entry("Offset", *metadata_.offset);
    }

    // Version 2: PaletteMax, Palette, BlockData and BlockEntities at the root; version 3: the
    // "Blocks" compound with Palette, Data and BlockEntities. Up to the data's header here.
    void blocks_head(const SpongePalette& palette) {
        const bool nested = version_ == 3;
        if (nested) {
            out_.begin_compound("Blocks");
        } else {
            // PaletteMax is the number of palette texts, one per code the data uses.
            out_.int_entry("PaletteMax", static_cast<std::int32_t>(palette.texts().size()));
        }
        palette_entry("Palette", palette.texts());
        // Only the array's name and length go out here; its bytes come from add_block_data between
        // head and tail.
        out_.byte_array_header(nested ? "Data" : "BlockData", palette.data_size());
    }

    void blocks_tail() {
        block_entities();
        // Closes the "Blocks" compound that blocks_head opened for version 3.
        if (version_ == 3) out_.end_compound();
    }

    std::expected<void, std::string> add_block_data(GzipWriter& gzip,
                                                    const SpongePalette& palette) const {
        constexpr std::uint64_t kSlice = 1 << 15;  // positions: the codes stay in the cache
        // One buffer, sized by room_for for a slice of kSlice positions, is reused for every
        // slice.
        std::vector<std::uint8_t> codes(SpongePalette::room_for(kSlice));
        const std::uint64_t volume = contents_.grid.size();
        std::uint64_t written = 0;
        // A volume of 100000 makes four slices; the last holds positions 98304 to 99999, which is
        // 1696 positions.
        for (std::uint64_t begin = 0; begin < volume; begin += kSlice) {
            const std::uint64_t end = std::min(volume, begin + kSlice);
            const std::size_t size = palette.encode(contents_.grid, begin, end, codes.data());
            // The first fault of the gzip writer stops the loop and is returned as it stands.
            if (auto added = gzip.add({codes.data(), size}); !added) return added;
            written += size;
        }
        // The header stated the size before the codes were made: a file must never disagree.
        if (written != palette.data_size()) {
            return std::unexpected("the block data came to " + std::to_string(written) +
                                   " bytes, not the " + std::to_string(palette.data_size()) +
                                   " its header states");
        }
        return {};
    }

    // Each text becomes an Int entry named by the text whose value is its place: texts {"a", "b"}
    // give a = 0 and b = 1.
    void palette_entry(std::string_view name, const std::vector<std::string>& texts) {
        out_.begin_compound(name);
        for (std::size_t number = 0; number < texts.size(); ++number)
            out_.int_entry(texts[number], static_cast<std::int32_t>(number));
        out_.end_compound();
    }

    // Block entities are counted before any are written, because the list header must state how
    // many elements follow.
    void block_entities() {
        const Boundary& box = contents_.box;
        std::size_t inside = 0;
        for (const BlockEntity& entity : contents_.block_entities)
            inside += box.contains(entity.position) ? 1 : 0;
        if (const std::size_t outside = contents_.block_entities.size() - inside; outside > 0) {
            losses().push_back("block entities: " + std::to_string(outside) +
                               " lie outside the box and are left out");
        }
        // The same contains test is used for counting and for writing, so the stated length
        // matches the elements written.
        out_.begin_list("BlockEntities", TagKind::Compound, inside);
        std::size_t clashes = 0;
        for (const BlockEntity& entity : contents_.block_entities) {
            if (!box.contains(entity.position)) continue;
            // Positions are stored relative to the box's minimum: min_x -10 with an entity at x -7
            // gives 3.
            const std::array<std::int32_t, 3> position = {distance(box.min_x, entity.position.x),
                                                          distance(box.min_y, entity.position.y),
                                                          distance(box.min_z, entity.position.z)};
            out_.int_array_entry("Pos", position);
            out_.string_entry("Id", entity.id);
            clashes += element_data(entity.data);
            // Closes the element compound that holds Pos, Id and the data.
            out_.end_compound();
        }
        clash_loss("block entities", clashes);
    }

    void entities() {
        const Boundary& box = contents_.box;
        // One predicate serves both the count and the writing loop, so the list length matches the
        // elements written.
        const auto finite = [](const Entity& entity) {
            return std::ranges::all_of(entity.position, [](double v) { return std::isfinite(v); });
        };
        const auto kept =
            static_cast<std::size_t>(std::ranges::count_if(contents_.entities, finite));
        if (const std::size_t dropped = contents_.entities.size() - kept; dropped > 0) {
            losses().push_back("entities: " + std::to_string(dropped) +
                               " have a position that is not finite and are left out");
        }
        // With no entity kept, no "Entities" list is written at all.
        if (kept == 0) return;
        // Version 2 stores world positions, as WorldEdit does: the position in the box plus
        // the Offset, which the reader takes off again.
        const std::array<double, 3> minimum = {static_cast<double>(box.min_x),
                                               static_cast<double>(box.min_y),
                                               static_cast<double>(box.min_z)};
        // The shift stays zero for version 3, and for version 2 when there is no Offset.
        std::array<double, 3> shift{};
        if (version_ == 2 && metadata_.offset) {
            for (std::size_t axis = 0; axis < 3; ++axis)
                shift[axis] = (*metadata_.offset)[axis];
        }
        out_.begin_list("Entities", TagKind::Compound, kept);
        std::size_t clashes = 0;
        for (const Entity& entity : contents_.entities) {
            if (!finite(entity)) continue;
            std::array<double, 3> position{};
            for (std::size_t axis = 0; axis < 3; ++axis)
                position[axis] = entity.position[axis] - minimum[axis] + shift[axis];
            out_.double_list_entry("Pos", position);
            out_.string_entry("Id", entity.id);
            clashes += element_data(entity.data);
            out_.end_compound();
        }
        clash_loss("entities", clashes);
    }

    // Version 3 keeps an element's own entries in "Data"; version 2 beside Pos and Id, where
    // entries of those names would be taken for them: they are left out, and counted.
    std::size_t element_data(const NbtCompound& data) {
        if (version_ == 3) {
            out_.compound_entry("Data", data);
            return 0;
        }
        std::size_t clashes = 0;
        // names and values are parallel, and entries keep their order with the clashing ones
        // skipped.
        for (std::size_t i = 0; i < data.names.size(); ++i) {
            if (data.names[i] == "Pos" || data.names[i] == "Id") {
                ++clashes;
                continue;
            }
            out_.value_entry(data.names[i], data.values[i]);
        }
        return clashes;
    }

    // Nothing is recorded when no entry clashed.
    void clash_loss(const std::string& what, std::size_t clashes) {
        if (clashes == 0) return;
        losses().push_back(what + ": " + std::to_string(clashes) +
                           " data entries named Pos or Id clash with version 2's own and are "
                           "left out");
    }

    void biomes() {
        const Biomes& biomes = contents_.biomes;
        // Contents with no biome indices write no biome entries in either version.
        if (biomes.indices.empty()) return;
        if (version_ == 3) {
            // Version 3 takes one biome per position of the box, under a "Biomes" compound with
            // its own palette.
            const SpongeBiomeData data = sponge_biomes_3d(biomes, contents_.box);
            out_.begin_compound("Biomes");
            palette_entry("Palette", data.names);
            byte_array("Data", data.data);
            out_.end_compound();
            return;
        }
        // Version 2 takes one biome per column, and data.varying_columns counts the columns that
        // had more than one.
        const SpongeBiomeData data = sponge_biomes_2d(biomes, contents_.box);
        if (data.varying_columns > 0) {
            losses().push_back("biomes: version 2 holds one biome per column; " +
                               std::to_string(data.varying_columns) +
                               " columns that vary along y keep their lowest biome");
        }
        // BiomePaletteMax is the number of biome names, in the same way PaletteMax is for blocks.
        out_.int_entry("BiomePaletteMax", static_cast<std::int32_t>(data.names.size()));
        palette_entry("BiomePalette", data.names);
        byte_array("BiomeData", data.data);
    }

    void byte_array(std::string_view name, const std::vector<std::uint8_t>& bytes) {
        const auto space = out_.byte_array_entry(name, bytes.size());
        // The bytes are copied only when the space handed back has exactly the requested length.
        if (space.size() == bytes.size()) std::ranges::copy(bytes, space.begin());
    }

    std::vector<std::string>& losses() { return metadata_.losses; }

    const SchematicContents& contents_;
    const int version_;
    SpongeMetadataOut metadata_;
    // A single output builds both parts; each take() hands over what was written since the
    // previous one.
    SpongeNbtOutput out_;
};

}  // namespace

// Each check runs before any output is made: the version first, then the box, then the palette,
// whose faults gain the format's prefix.
WriteResult write_sponge(const SchematicContents& contents, const WriteOptions& options) {
    const auto version = version_of(options);
    if (!version) return std::unexpected(version.error());
    if (auto size = check_size(contents.box); !size) return std::unexpected(size.error());
    // The palette is built from the contents together with the count of positions that hold each
    // index.
    const auto palette = SpongePalette::of(contents, index_counts(contents));
    if (!palette) return error(palette.error());
    return SpongeDocument(contents, *version, sponge_metadata_out(contents, *version))
        .write(*palette, options);
}

}  // namespace qubra
