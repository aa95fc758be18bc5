/*
 * Turns schematic contents into a gzip-compressed structure NBT document. write_structure first
 * checks that the box size fits in Ints, builds the written palette from the state counts, and
 * prepares the block list against that palette's index map. It then writes the head (root through
 * the blocks list header) and the tail (entities, kept root entries, root end) into two separate
 * NbtWriters. The prepared block list writes its own bytes into the compressor between them, so
 * its length must be known before the head is written. Losses are worked out from the contents
 * only once compression has succeeded.
 */
#include "formats/structure/structure_writer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "formats/state_compound.hpp"
#include "formats/state_counts.hpp"
#include "formats/structure/structure_block_list.hpp"
#include "formats/write_losses.hpp"
#include "io/gzip_writer.hpp"
#include "nbt/nbt_tree_writer.hpp"

namespace qubra {

namespace {

constexpr std::string_view kKey = "MOJANG";

using Result = std::expected<void, std::string>;

std::unexpected<std::string> error(std::string message) {
    return std::unexpected(std::move(message));
}

// Every failure leaves the writer with the format's key before it.
std::unexpected<std::string> failed(const std::string& message) {
    // Helpers return bare messages through error(); only write_structure passes them through
    // failed, so each message gains the key exactly once, as in "MOJANG: size 3000000000 x 1 x 1
    // does not fit in Ints".
    return std::unexpected(std::string(kKey) + ": " + message);
}

std::expected<std::array<std::int32_t, 3>, std::string> size_of(const Boundary& box) {
    // Each dimension is checked before narrowing, since "size" is written as three Ints.
    if (!fits_int(box.d_x) || !fits_int(box.d_y) || !fits_int(box.d_z)) {
        return error("size " + std::to_string(box.d_x) + " x " + std::to_string(box.d_y) + " x " +
                     std::to_string(box.d_z) + " does not fit in Ints");
    }
    return std::array{static_cast<std::int32_t>(box.d_x), static_cast<std::int32_t>(box.d_y),
                      static_cast<std::int32_t>(box.d_z)};
}

// The written palette: the states the grid uses, in the contents' order, every kind of air
// as one "minecraft:air" entry; the written index of each palette index (-1 if unused), and
// the palette index each written state stands for.
struct WrittenPalette {
    std::vector<BlockStateRef> states;
    std::vector<std::int32_t> index_of;
    std::vector<std::size_t> sources;
};

WrittenPalette written_palette(const SchematicContents& contents,
                               const std::vector<std::uint64_t>& counts) {
    // index_of starts at -1 for every palette entry, so a state that is never counted keeps -1 and
    // gets no written entry.
    WrittenPalette written{{}, std::vector<std::int32_t>(contents.palette.size(), -1), {}};
    std::int32_t air = -1;
    for (std::size_t i = 0; i < contents.palette.size(); ++i) {
        if (counts[i] == 0) continue;
        const bool is_air = contents.palette[i]->is_air();
        // Only the first counted air state gets an entry; every later air state reuses its index.
        // For the palette [stone, air, cave_air, dirt] with counts [5, 0, 3, 2], index_of becomes
        // [0, -1, 1, 2], states [stone, air, dirt] and sources [0, 2, 3].
        if (is_air && air >= 0) {
            written.index_of[i] = air;
            continue;
        }
        written.index_of[i] = static_cast<std::int32_t>(written.states.size());
        if (is_air) air = written.index_of[i];
        // The merged air entry is written as plain air rather than as whichever kind of air came
        // first.
        written.states.push_back(is_air ? BlockState::air_arc() : contents.palette[i]);
        // sources lets variant palettes look up the same entry, so a merged air uses the variant
        // state of the first counted air's index.
        written.sources.push_back(i);
    }
    return written;
}

// One palette's list elements: the state of each written entry.
template <typename StateOf>
Result write_states(NbtWriter& writer, std::size_t count, StateOf state_of) {
    // An empty list is given element kind End rather than Compound.
    if (auto list = writer.list(count == 0 ? TagKind::End : TagKind::Compound, count); !list)
        return list;
    for (std::size_t i = 0; i < count; ++i) {
        if (auto written = write_state_compound(writer, *state_of(i)); !written) return written;
    }
    return {};
}

// "palette", or "palettes" when the contents have variants: the first palette, then each
// variant's state for the same entries.
Result write_palette(NbtWriter& writer, const SchematicContents& contents,
                     const WrittenPalette& palette) {
    const std::size_t count = palette.states.size();
    const auto first = [&](std::size_t i) -> const BlockStateRef& { return palette.states[i]; };
    const auto& variants = contents.variant_palettes;
    if (variants.empty()) {
        if (auto header = writer.entry(TagKind::List, "palette"); !header) return header;
        return write_states(writer, count, first);
    }
    if (auto header = writer.entry(TagKind::List, "palettes"); !header) return header;
    // "palettes" is a list of lists: the first palette plus one list per variant, each of the same
    // length.
    if (auto list = writer.list(TagKind::List, 1 + variants.size()); !list) return list;
    if (auto written = write_states(writer, count, first); !written) return written;
    for (const auto& variant : variants) {
        const auto state_of = [&](std::size_t i) -> const BlockStateRef& {
            // Variant lists are indexed through sources, so their i-th element matches the i-th
            // written state of the first palette.
            return variant[palette.sources[i]];
        };
        if (auto written = write_states(writer, count, state_of); !written) return written;
    }
    return {};
}

// An entity as the game stores it: "pos" relative to the structure, the block it stands in
// as "blockPos", and its data with its id as "nbt".
Result write_entity(NbtWriter& writer, const Entity& entity, const Boundary& box,
                    std::size_t index) {
    // Positions are made relative to the box's minimum corner. An entity at (10.5, 64, -3.2) in a
    // box whose minimum is (8, 60, -5) gets pos (2.5, 4, 1.8) and blockPos (2, 4, 1).
    const std::array<double, 3> min = {static_cast<double>(box.min_x),
                                       static_cast<double>(box.min_y),
                                       static_cast<double>(box.min_z)};
    std::array<double, 3> pos{};
    std::array<std::int32_t, 3> block{};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        pos[axis] = entity.position[axis] - min[axis];
        // floor, not truncation, so a relative -0.5 falls in block -1.
        const double floor = std::floor(pos[axis]);
        // The isfinite test catches NaN and infinity, for which both range comparisons would be
        // false.
        if (!std::isfinite(pos[axis]) ||
            floor < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
            floor > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
            return error("entity " + std::to_string(index) + " lies beyond the Int range");
        block[axis] = static_cast<std::int32_t>(floor);
    }
    if (auto header = writer.entry(TagKind::List, "pos"); !header) return header;
    if (auto list = writer.list(TagKind::Double, 3); !list) return list;
    for (const double value : pos)
        writer.double_value(value);
    if (auto written = writer.int_list_entry("blockPos", block); !written) return written;
    constexpr std::array<std::string_view, 1> kWritten = {"id"};
    if (auto header = writer.entry(TagKind::Compound, "nbt"); !header) return header;
    if (auto data = write_nbt_entries(writer, entity.data, kWritten); !data) return data;
    // The id is written from entity.id after the data entries, inside "nbt".
    if (auto id = writer.entry(TagKind::String, "id"); !id) return id;
    if (auto id = writer.string(entity.id); !id) return id;
    // The first end closes "nbt"; the second closes the entity's element of the entities list.
    writer.end_compound();
    writer.end_compound();
    return {};
}

Result write_entities(NbtWriter& writer, const SchematicContents& contents) {
    const auto& entities = contents.entities;
    if (auto header = writer.entry(TagKind::List, "entities"); !header) return header;
    // The entities list is written even when empty, then with element kind End.
    const TagKind kind = entities.empty() ? TagKind::End : TagKind::Compound;
    if (auto list = writer.list(kind, entities.size()); !list) return list;
    for (std::size_t i = 0; i < entities.size(); ++i) {
        if (auto written = write_entity(writer, entities[i], contents.box, i); !written)
            return written;
    }
    return {};
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    const auto lower = [](char c) {
        // Only ASCII letters are folded, so "Size" and "PALETTE" match, while other bytes must be
        // equal.
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// Root entries the writer states itself: the lists the reader finds in any case, and the
// entries it maps into the metadata.
bool written_here(std::string_view name) {
    // The list names match in any case, so an extra entry "Blocks" is not written a second time.
    // "DataVersion" and "author" match only exactly, so an extra "Author" is written back.
    constexpr std::array<std::string_view, 5> kLists = {"size", "palette", "palettes", "blocks",
                                                        "entities"};
    for (const std::string_view list : kLists) {
        if (equals_ignoring_case(name, list)) return true;
    }
    return name == "DataVersion" || name == "author";
}

// The source's other root entries, back where it had them.
Result write_extra(NbtWriter& writer, const NbtCompound& extra) {
    // names and values are parallel, and they are written in their stored order.
    for (std::size_t i = 0; i < extra.names.size(); ++i) {
        if (written_here(extra.names[i])) continue;
        if (auto header = writer.entry(extra.values[i].kind, extra.names[i]); !header)
            return header;
        if (auto value = write_nbt_value(writer, extra.values[i]); !value) return value;
    }
    return {};
}

std::vector<std::string> losses_of(const SchematicContents& contents) {
    std::vector<std::string> losses;
    const SchematicMetadata& metadata = contents.metadata;
    using enum MetadataField;
    // DataVersion and Author are absent from this list because write_head writes both.
    add_fields_loss(metadata, {Name, Description, Created, Modified, Offset},
                    "the structure format has none", losses);
    if (!contents.biomes.indices.empty())
        losses.emplace_back("biomes: the structure format has none");
    // Without variants, a source with several palettes loses all but the first. With variants, the
    // only loss is entries merged whose variants disagreed.
    if (contents.variant_palettes.empty()) {
        add_palettes_loss(metadata, losses);
    } else if (contents.merged_variants > 0) {
        losses.push_back("palettes: " + std::to_string(contents.merged_variants) +
                         " entries whose variants differ where the first palette holds one state "
                         "are written with the first entry's variants");
    }
    add_regions_loss(metadata, losses);
    // Extra root entries are named as lost only when they came from another format, since
    // write_tail writes them back otherwise.
    if (!keeps_extra(contents, kKey)) add_extra_loss(contents, losses);
    return losses;
}

// Everything up to the header of the blocks list.
Result write_head(NbtWriter& writer, const SchematicContents& contents, const WriteOptions& options,
                  const std::array<std::int32_t, 3>& size, const WrittenPalette& palette,
                  std::uint64_t blocks) {
    // The data version must fit in an Int before anything is written, so a failure leaves the head
    // empty.
    const std::int64_t data_version = data_version_for(contents, options);
    if (!fits_int(data_version))
        return error("data version " + std::to_string(data_version) + " does not fit in an Int");
    if (auto root = writer.root(TagKind::Compound, ""); !root) return root;
    if (auto header = writer.entry(TagKind::Int, "DataVersion"); !header) return header;
    writer.int_value(static_cast<std::int32_t>(data_version));
    if (auto written = writer.int_list_entry("size", size); !written) return written;
    // Structure files of 1.12 and before name their author; the reader reads it.
    if (const auto& author = contents.metadata.author) {
        if (auto header = writer.entry(TagKind::String, "author"); !header) return header;
        if (auto text = writer.string(*author); !text) return text;
    }
    if (auto written = write_palette(writer, contents, palette); !written) return written;
    if (auto header = writer.entry(TagKind::List, "blocks"); !header) return header;
    // The head ends right after the blocks list header, with the count taken from the prepared
    // list; its elements come from the block list's own bytes. An empty list gets kind End.
    return writer.list(blocks == 0 ? TagKind::End : TagKind::Compound, blocks);
}

// Everything after the blocks list.
Result write_tail(NbtWriter& writer, const SchematicContents& contents) {
    if (auto written = write_entities(writer, contents); !written) return written;
    if (keeps_extra(contents, kKey)) {
        if (auto written = write_extra(writer, contents.metadata.extra); !written) return written;
    }
    // This end closes the root compound opened by the head's writer; the bytes only form one
    // document once they are joined.
    writer.end_compound();
    return {};
}

}  // namespace

WriteResult write_structure(const SchematicContents& contents, const WriteOptions& options) {
    const auto size = size_of(contents.box);
    if (!size) return failed(size.error());
    // The counts decide which palette entries are written at all.
    const auto counts = state_counts(contents);
    WrittenPalette palette = written_palette(contents, counts);
    // prepare maps each block through index_of and may fail, for example on a block entity outside
    // the box, before any writing.
    auto blocks = StructureBlockList::prepare(contents, palette.index_of);
    if (!blocks) return failed(blocks.error());

    NbtWriter head;
    // The block list's length must be known here, because the list header states the count.
    if (auto written = write_head(head, contents, options, *size, palette, blocks->length());
        !written)
        return failed(written.error());
    NbtWriter tail;
    if (auto written = write_tail(tail, contents); !written) return failed(written.error());

    // The document goes to the compressor in pieces: the blocks of a large box are most of
    // it, many times the size of the grid.
    const std::size_t document_size =
        head.bytes().size() + blocks->byte_size() + tail.bytes().size();
    auto out = GzipWriter::create(options.compress_level, document_size);
    if (!out) return failed(out.error());
    if (auto added = out->add(head.bytes()); !added) return failed(added.error());
    if (auto added = blocks->write_to(*out); !added) return failed(added.error());
    // The tail is handed to finish as the last piece, so the compressed output ends the document.
    auto compressed = out->finish(tail.bytes());
    if (!compressed) return failed(compressed.error());
    // Losses are computed only on success; failures return just the message.
    return WrittenFile{std::move(*compressed), losses_of(contents)};
}

}  // namespace qubra
