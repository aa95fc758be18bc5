/*
 * Turns SchematicContents into the bytes of an uncompressed little-endian NBT structure file.
 * write_mcstructure first checks the version, the box and the palette length, then remaps the
 * contents' palette into the written one (written_palette). Through NbtWriter it builds everything
 * before the `block_indices` elements (write_head) and everything after them (write_tail). It then
 * joins the head, the two raw index layers from append_layer and the tail into one buffer. Because
 * the tail is built before the layers, a bad block entity fails the write before the large layer
 * buffer exists. Alongside the bytes it returns the list of what the format could not keep.
 */
#include "formats/mcstructure/mcstructure_writer.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "formats/write_losses.hpp"
#include "nbt/nbt_tree_writer.hpp"

namespace qubra {

namespace {

// Compared against contents.source_key and used as the prefix of every error write_mcstructure
// returns.
constexpr std::string_view kKey = "MCSTRUCTURE";
// The block version of 1.18.10's states, for entries the source did not store: the game
// upgrades older states by it.
constexpr std::int32_t kDefaultBlockVersion = 17959425;
// Written for positions without a block; append_layer's 0xFF fill gives the same value, since -1
// as an Int is four 0xFF bytes in either byte order.
constexpr std::int32_t kNoBlock = -1;
// NBT list lengths are signed Ints, so no list, whether a `block_indices` layer or the palette,
// may hold more than this.
constexpr std::uint64_t kMaxListLength = std::numeric_limits<std::int32_t>::max();

using Result = std::expected<void, std::string>;
using Triple = std::array<std::int32_t, 3>;

// Unprefixed message for the helpers; write_mcstructure adds the format key through failed.
std::unexpected<std::string> error(std::string message) {
    return std::unexpected(std::move(message));
}

// Prefixes the format key, as in "MCSTRUCTURE: version must be 1, not 2".
std::unexpected<std::string> failed(const std::string& message) {
    return std::unexpected(std::string(kKey) + ": " + message);
}

// Volume is checked before the sides, so a box whose sides each fit an Int but whose product does
// not fit a list is refused with its position count; 2048 x 2048 x 1024, for example, holds
// 4294967296 positions.
std::expected<Triple, std::string> size_of(const Boundary& box) {
    const std::string text =
        std::to_string(box.d_x) + " x " + std::to_string(box.d_y) + " x " + std::to_string(box.d_z);
    if (box.volume() > kMaxListLength) {
        return error("a box of " + text + " holds " + std::to_string(box.volume()) +
                     " positions, more than the 2147483647 a list holds");
    }
    if (!fits_int(box.d_x) || !fits_int(box.d_y) || !fits_int(box.d_z))
        return error("size " + text + " does not fit in Ints");
    return Triple{static_cast<std::int32_t>(box.d_x), static_cast<std::int32_t>(box.d_y),
                  static_cast<std::int32_t>(box.d_z)};
}

// How many positions of a layer hold each palette index.
std::vector<std::uint64_t> layer_counts(const IndexGrid& grid, std::size_t palette_size) {
    // Every index in the grid must be below palette_size, since it is used directly as a position
    // in counts; an empty grid leaves all counts zero.
    std::vector<std::uint64_t> counts(palette_size, 0);
    grid.visit([&](const auto& values) {
        for (const auto index : values)
            ++counts[index];
    });
    return counts;
}

// The written palette, each entry a state of the contents' palette, and the written index of
// each contents index in either layer (-1 for no block).
struct WrittenPalette {
    // Entries in write order, with each kind of air appearing once.
    std::vector<BlockStateRef> states;
    // Indexed by contents palette index; kNoBlock where that index is unused in the layer, is the
    // no_block index, or is unstored second-layer air.
    std::vector<std::int32_t> first;
    std::vector<std::int32_t> second;
};

// Only indices that occur in some layer get an entry, so unused states are dropped and written
// indices follow contents order. Example: palette [air A, stone, air B, dirt], no no_block, first
// layer using 0, 1 and 2 gives states [air A, stone] and first [0, 1, 0, -1].
WrittenPalette written_palette(const SchematicContents& contents) {
    const std::size_t size = contents.palette.size();
    const auto first_counts = layer_counts(contents.grid, size);
    const auto second_counts = layer_counts(contents.second_layer, size);
    WrittenPalette written{
        {}, std::vector<std::int32_t>(size, kNoBlock), std::vector<std::int32_t>(size, kNoBlock)};
    std::int32_t air = kNoBlock;
    // Appends a contents state and returns its new written index.
    const auto add = [&](std::size_t i) {
        written.states.push_back(contents.palette[i]);
        return static_cast<std::int32_t>(written.states.size() - 1);
    };
    // Every kind of air is one entry.
    const auto entry = [&](std::size_t i) {
        // A non-air index used in both layers gets one entry: its first layer is handled first in
        // the same iteration, so the second layer reuses written.first[i].
        if (!contents.palette[i]->is_air())
            return written.first[i] != kNoBlock ? written.first[i] : add(i);
        // The first air met becomes the single air entry; every later air index of either layer
        // maps to it.
        if (air == kNoBlock) air = add(i);
        return air;
    };
    for (std::size_t i = 0; i < size; ++i) {
        // The no_block index stays kNoBlock in both layers, so its positions are written as -1;
        // with no no_block this comparison never matches.
        if (contents.no_block == i) continue;
        if (first_counts[i] != 0) written.first[i] = entry(i);
        // Without the source's word, air in the second layer is none there.
        const bool stored = contents.no_block.has_value() || !contents.palette[i]->is_air();
        if (second_counts[i] != 0 && stored) written.second[i] = entry(i);
    }
    return written;
}

// A state's text value as the tag Bedrock most likely stored it as.
Result write_inferred_state(NbtWriter& writer, const std::string& key, const std::string& value) {
    // Only this exact lowercase text counts; "True" falls through and is written as a String.
    if (value == "true" || value == "false") {
        if (auto header = writer.entry(TagKind::Byte, key); !header) return header;
        writer.byte(value == "true" ? 1 : 0);
        return {};
    }
    std::int32_t number = 0;
    const char* end = value.data() + value.size();
    // from_chars takes a leading minus but no plus or spaces, and fails beyond the Int range, so
    // "-3" becomes Int -3 while "+3" and "3000000000" stay Strings.
    const auto [stop, fault] = std::from_chars(value.data(), end, number);
    // stop == end demands that the whole text be a number, so "3a" stays a String.
    if (!value.empty() && fault == std::errc() && stop == end) {
        if (auto header = writer.entry(TagKind::Int, key); !header) return header;
        writer.int_value(number);
        return {};
    }
    if (auto header = writer.entry(TagKind::String, key); !header) return header;
    return writer.string(value);
}

// Writes one list element: name, then the states compound closed by the first end_compound, then
// version; the second end_compound closes the element itself.
Result write_inferred_entry(NbtWriter& writer, const BlockState& state) {
    if (auto header = writer.entry(TagKind::String, "name"); !header) return header;
    if (auto name = writer.string(state.name()); !name) return name;
    if (auto header = writer.entry(TagKind::Compound, "states"); !header) return header;
    for (const auto& [key, value] : state.properties()) {
        if (auto written = write_inferred_state(writer, key, value); !written) return written;
    }
    writer.end_compound();
    if (auto header = writer.entry(TagKind::Int, "version"); !header) return header;
    writer.int_value(kDefaultBlockVersion);
    writer.end_compound();
    return {};
}

using StoredEntries =
    std::unordered_map<BlockStateRef, const NbtCompound*, BlockStateRefHash, BlockStateRefEqual>;

Result write_block_palette(NbtWriter& writer, const SchematicContents& contents,
                           const std::vector<BlockStateRef>& states) {
    StoredEntries stored;
    for (const StoredState& entry : contents.stored_states)
        stored.try_emplace(entry.state, &entry.entry);
    if (auto header = writer.entry(TagKind::List, "block_palette"); !header) return header;
    // An empty list is written with element kind End, as NBT does for empty lists.
    const TagKind kind = states.empty() ? TagKind::End : TagKind::Compound;
    if (auto list = writer.list(kind, states.size()); !list) return list;
    for (const BlockStateRef& state : states) {
        const auto found = stored.find(state);
        if (found == stored.end()) {
            // With no stored entry, the state's properties are converted from their text.
            if (auto written = write_inferred_entry(writer, *state); !written) return written;
            continue;
        }
        // A stored entry is written back whole, so its `states` tag types and its `version`
        // survive; end_compound closes the list element.
        if (auto written = write_nbt_entries(writer, *found->second); !written) return written;
        writer.end_compound();
    }
    return {};
}

Result write_int_entry(NbtWriter& writer, std::string_view name, std::int32_t value) {
    if (auto header = writer.entry(TagKind::Int, name); !header) return header;
    writer.int_value(value);
    return {};
}

Result write_string_entry(NbtWriter& writer, std::string_view name, std::string_view value) {
    if (auto header = writer.entry(TagKind::String, name); !header) return header;
    return writer.string(value);
}

// `block_position_data`: each block entity under its position's index, in the world.
Result write_block_entities(NbtWriter& writer, const SchematicContents& contents,
                            const Triple& origin) {
    const Boundary& box = contents.box;
    if (auto header = writer.entry(TagKind::Compound, "block_position_data"); !header)
        return header;
    // These are written afterwards from the BlockEntity's own fields, so same-named entries in its
    // data are skipped to avoid duplicates.
    constexpr std::array<std::string_view, 4> kWritten = {"id", "x", "y", "z"};
    for (std::size_t i = 0; i < contents.block_entities.size(); ++i) {
        const BlockEntity& entity = contents.block_entities[i];
        const BlockPosition& at = entity.position;
        // One entity outside the box fails the whole write, not just that entity.
        if (!box.contains(at)) {
            return error("block entity " + std::to_string(i) + " at " + std::to_string(at.x) +
                         ", " + std::to_string(at.y) + ", " + std::to_string(at.z) +
                         " lies outside the box");
        }
        // Offsets are taken in 64 bits so that subtracting min and adding the origin cannot
        // overflow before the range check.
        const std::array<std::int64_t, 3> relative = {std::int64_t{at.x} - box.min_x,
                                                      std::int64_t{at.y} - box.min_y,
                                                      std::int64_t{at.z} - box.min_z};
        Triple world{};
        for (std::size_t axis = 0; axis < 3; ++axis) {
            // Example: box min (100, 64, -20), entity at (101, 64, -18) and origin (0, 0, 0) give
            // relative (1, 0, 2) and world (1, 0, 2).
            const std::int64_t value = relative[axis] + origin[axis];
            if (!fits_int(value))
                return error("block entity " + std::to_string(i) + " lies beyond the Int range");
            world[axis] = static_cast<std::int32_t>(value);
        }
        const auto offset = [&](std::size_t axis) {
            return static_cast<std::uint64_t>(relative[axis]);
        };
        // Same x-slowest, z-fastest order as `block_indices`: in a 2 x 3 x 4 box, relative (1, 2,
        // 3) gives (1 * 3 + 2) * 4 + 3 = 23, the key "23".
        const std::uint64_t index = (offset(0) * box.d_y + offset(1)) * box.d_z + offset(2);
        // Opens the position's compound under its decimal index; the two end_compound calls below
        // close `block_entity_data` and then this one.
        if (auto header = writer.entry(TagKind::Compound, std::to_string(index)); !header)
            return header;
        if (auto header = writer.entry(TagKind::Compound, "block_entity_data"); !header)
            return header;
        if (auto id = write_string_entry(writer, "id", entity.id); !id) return id;
        if (auto data = write_nbt_entries(writer, entity.data, kWritten); !data) return data;
        for (std::size_t axis = 0; axis < 3; ++axis) {
            constexpr std::array<std::string_view, 3> kAxes = {"x", "y", "z"};
            if (auto written = write_int_entry(writer, kAxes[axis], world[axis]); !written)
                return written;
        }
        writer.end_compound();
        writer.end_compound();
    }
    // Closes `block_position_data`.
    writer.end_compound();
    return {};
}

// `entities`: each with its data, `identifier` and `Pos` (Floats in the world).
Result write_entities(NbtWriter& writer, const SchematicContents& contents, const Triple& origin) {
    const auto& entities = contents.entities;
    if (auto header = writer.entry(TagKind::List, "entities"); !header) return header;
    // An empty list again carries element kind End.
    const TagKind kind = entities.empty() ? TagKind::End : TagKind::Compound;
    if (auto list = writer.list(kind, entities.size()); !list) return list;
    const std::array<double, 3> min = {static_cast<double>(contents.box.min_x),
                                       static_cast<double>(contents.box.min_y),
                                       static_cast<double>(contents.box.min_z)};
    // Written from the entity's own fields after the data, so these are skipped in the copy.
    constexpr std::array<std::string_view, 2> kWritten = {"Pos", "identifier"};
    for (const Entity& entity : entities) {
        if (auto data = write_nbt_entries(writer, entity.data, kWritten); !data) return data;
        if (auto id = write_string_entry(writer, "identifier", entity.id); !id) return id;
        if (auto header = writer.entry(TagKind::List, "Pos"); !header) return header;
        if (auto list = writer.list(TagKind::Float, 3); !list) return list;
        for (std::size_t axis = 0; axis < 3; ++axis) {
            // Narrowing to Float can round large coordinates; x 100.5 in a box with min_x 100 and
            // origin x 0 becomes 0.5.
            const double world = entity.position[axis] - min[axis] + origin[axis];
            writer.float_value(static_cast<float>(world));
        }
        // Closes the entity's list element.
        writer.end_compound();
    }
    return {};
}

// The source's other root entries, back where it had them.
Result write_extra(NbtWriter& writer, const NbtCompound& extra) {
    // Root entries this writer produces itself; skipping them keeps each root name once.
    constexpr std::array<std::string_view, 4> kWritten = {"format_version", "size", "structure",
                                                          "structure_world_origin"};
    return write_nbt_entries(writer, extra, kWritten);
}

// The source's version is kept only when it came from this format and fits an Int; any other
// source, or an absent or too large version, gets 1.
std::int32_t format_version_of(const SchematicContents& contents) {
    const auto& version = contents.metadata.version;
    if (contents.source_key == kKey && version && fits_int(*version))
        return static_cast<std::int32_t>(*version);
    return 1;
}

// Everything up to the elements of `block_indices`.
Result write_head(NbtWriter& writer, const SchematicContents& contents, const Triple& size) {
    if (auto root = writer.root(TagKind::Compound, ""); !root) return root;
    if (auto version = write_int_entry(writer, "format_version", format_version_of(contents));
        !version)
        return version;
    if (auto written = writer.int_list_entry("size", size); !written) return written;
    if (auto header = writer.entry(TagKind::Compound, "structure"); !header) return header;
    if (auto header = writer.entry(TagKind::List, "block_indices"); !header) return header;
    // An outer list of two List elements; the elements are raw bytes appended by append_layer, so
    // the head ends exactly where they begin.
    return writer.list(TagKind::List, 2);
}

// Everything after the elements of `block_indices`.
Result write_tail(NbtWriter& writer, const SchematicContents& contents,
                  const std::vector<BlockStateRef>& palette, const Triple& origin) {
    // The tail continues inside `structure`, right after the last `block_indices` element, so its
    // first entry is `entities`.
    if (auto written = write_entities(writer, contents, origin); !written) return written;
    if (auto header = writer.entry(TagKind::Compound, "palette"); !header) return header;
    if (auto header = writer.entry(TagKind::Compound, "default"); !header) return header;
    if (auto written = write_block_palette(writer, contents, palette); !written) return written;
    if (auto written = write_block_entities(writer, contents, origin); !written) return written;
    writer.end_compound();  // default
    writer.end_compound();  // palette
    writer.end_compound();  // structure
    // Written after `structure` is closed, so it sits at the root beside `size`.
    if (auto written = writer.int_list_entry("structure_world_origin", origin); !written)
        return written;
    // Other root entries are kept only when keeps_extra allows it; otherwise losses_of reports
    // them.
    if (keeps_extra(contents, kKey)) {
        if (auto written = write_extra(writer, contents.metadata.extra); !written) return written;
    }
    // Closes the root compound.
    writer.end_compound();
    return {};
}

void put_int(std::uint8_t* out, std::int32_t value) {
    // Writes the four bytes little-endian whatever the host's byte order, matching the
    // little-endian NbtWriters.
    if constexpr (std::endian::native == std::endian::big) value = std::byteswap(value);
    std::memcpy(out, &value, sizeof(value));
}

// One `block_indices` element: its list header, then the written index of every position in
// the file's order (x slowest, z fastest) from the grid's YZX; -1 throughout without a grid.
void append_layer(std::vector<std::uint8_t>& document, const IndexGrid& grid,
                  const std::vector<std::int32_t>& index_of, const Boundary& box) {
    const std::uint64_t volume = box.volume();
    // Each element of a list of lists starts with its own element kind byte and length.
    document.push_back(static_cast<std::uint8_t>(TagKind::Int));
    const std::size_t header = document.size();
    // The 0xFF fill leaves every Int at -1, so the whole layer reads as no block when the grid is
    // empty.
    document.resize(header + 4 + volume * 4, 0xFF);
    std::uint8_t* out = document.data() + header;
    // The cast holds because size_of capped the volume at the Int maximum.
    put_int(out, static_cast<std::int32_t>(volume));
    out += 4;
    if (grid.size() == 0) return;
    const std::uint64_t dx = box.d_x, dy = box.d_y, dz = box.d_z;
    grid.visit([&](const auto& values) {
        for (std::uint64_t x = 0; x < dx; ++x) {
            for (std::uint64_t y = 0; y < dy; ++y) {
                // The grid's index of (x, y, z) is y * dz * dx + z * dx + x; row holds the part
                // fixed for this x and y. In a 2 x 2 x 3 box, (1, 0, 2) is grid index 1 + 2 * 2 =
                // 5 and written element (1 * 2 + 0) * 3 + 2 = 8.
                const std::uint64_t row = y * dz * dx + x;
                for (std::uint64_t z = 0; z < dz; ++z, out += 4)
                    put_int(out, index_of[values[row + z * dx]]);
            }
        }
    });
}

// Each message names something the written file cannot hold; the file is still written.
std::vector<std::string> losses_of(const SchematicContents& contents) {
    std::vector<std::string> losses;
    const SchematicMetadata& metadata = contents.metadata;
    using enum MetadataField;
    add_fields_loss(metadata, {DataVersion, Name, Author, Description, Created, Modified},
                    "MCSTRUCTURE has none", losses);
    if (!contents.biomes.indices.empty()) losses.emplace_back("biomes: MCSTRUCTURE has none");
    add_palettes_loss(metadata, losses);
    add_regions_loss(metadata, losses);
    // Extra root entries count as a loss only when they were not written back.
    if (!keeps_extra(contents, kKey)) add_extra_loss(contents, losses);
    return losses;
}

}  // namespace

WriteResult write_mcstructure(const SchematicContents& contents, const WriteOptions& options) {
    // Only version 1 is written; no requested version means 1.
    if (options.version && *options.version != 1)
        return failed("version must be 1, not " + std::to_string(*options.version));
    const auto size = size_of(contents.box);
    if (!size) return failed(size.error());
    if (contents.palette.size() > kMaxListLength)
        return failed("a palette of " + std::to_string(contents.palette.size()) +
                      " states is longer than a list holds");
    // Without a stored offset the structure is placed at world origin (0, 0, 0).
    const Triple origin = contents.metadata.offset.value_or(Triple{});
    const WrittenPalette palette = written_palette(contents);

    NbtWriter head(std::endian::little);
    if (auto written = write_head(head, contents, *size); !written) return failed(written.error());
    NbtWriter tail(std::endian::little);
    // The tail is complete before any layer byte exists, so a block entity outside the box or
    // beyond the Int range fails first.
    if (auto written = write_tail(tail, contents, palette.states, origin); !written)
        return failed(written.error());

    // One buffer of the exact size: the layers of a large box are most of it.
    const std::uint64_t layer_bytes = 5 + contents.box.volume() * 4;
    // The head's bytes become the start of the document.
    std::vector<std::uint8_t> document = head.take();
    document.reserve(document.size() + 2 * layer_bytes + tail.bytes().size());
    append_layer(document, contents.grid, palette.first, contents.box);
    // An empty second_layer still writes a full layer of -1.
    append_layer(document, contents.second_layer, palette.second, contents.box);
    document.insert(document.end(), tail.bytes().begin(), tail.bytes().end());
    return WrittenFile{std::move(document), losses_of(contents)};
}

}  // namespace qubra
