/*
 * Tests the Bedrock mcstructure reader against documents built in memory. Build holds the parts of
 * one document, with hooks that tests replace to add palette states, block position data, entities
 * and extra root tags. It writes them as big-endian NBT, then reads that back and rewrites it
 * little-endian. asymmetric() fills it with two layers whose positions all differ. Each test opens
 * a McstructureSchematicInputStream or calls open_schematic over the bytes, then checks blocks,
 * layer arrays, properties, errors, block entities, entities or metadata.
 */
#include "formats/mcstructure/mcstructure_reader.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <map>
#include <tuple>

#include "common/state_text.hpp"
#include "decoded/block_arrays.hpp"
#include "formats/format_table.hpp"
#include "formats/structure/structure_reader.hpp"
#include "nbt/nbt_reader.hpp"
#include "nbt/nbt_tree_writer.hpp"
#include "support/nbt_writer.hpp"
#include "support/sources.hpp"

namespace qubra {
namespace {

using testing::NbtWriter;
using Bytes = std::vector<std::uint8_t>;

// A structure file under construction, written as Bedrock writes it (little-endian).
struct Build {
    // Sizes along x, y and z; the default box holds 2 * 3 * 4 = 24 positions, the count every
    // layer must list.
    std::vector<std::int32_t> size = {2, 3, 4};
    // One inner vector per layer of palette indices, with -1 meaning no block; the reader accepts
    // only one or two layers.
    std::vector<std::vector<std::int32_t>> layers;
    TagKind layer_kind = TagKind::Int;  // Int or Short
    // Index i names palette[i], so index 0 is air, which leaves no block in the tests below.
    std::vector<std::string> palette = {"minecraft:air", "minecraft:stone", "minecraft:dirt",
                                        "minecraft:glass", "minecraft:water"};
    // False leaves out the whole palette.default compound, which the reader rejects.
    bool with_default = true;
    // Writes into the `states` compound of a palette entry.
    std::function<void(NbtWriter&, std::size_t)> states = [](NbtWriter&, std::size_t) {};
    // Writes the entries of `block_position_data`, the elements of `entities`, and more root
    // entries.
    std::function<void(NbtWriter&)> position_data = [](NbtWriter&) {};
    // Must write exactly entity_count compounds, since the list header with that count is written
    // before the hook runs.
    std::function<void(NbtWriter&)> entities = [](NbtWriter&) {};
    std::int32_t entity_count = 0;
    std::function<void(NbtWriter&)> extra = [](NbtWriter&) {};

    // Writes the root with format_version and size, then structure holding block_indices, entities
    // and palette.default. After that come structure_world_origin and whatever extra adds.
    Bytes big_endian() const {
        NbtWriter doc;
        doc.begin_compound().int_tag("format_version", 1).int_list("size", size);
        doc.begin_compound("structure");
        // The outer list takes its count from layers, so zero or three layers reach the reader as
        // written.
        doc.begin_list("block_indices", TagKind::List, static_cast<std::int32_t>(layers.size()));
        for (const auto& layer : layers) {
            if (layer_kind == TagKind::Int) {
                doc.int_list("", layer);
                continue;
            }
            // Short elements are written raw, high byte first, so 4 becomes {0x00, 0x04} and -1
            // becomes {0xFF, 0xFF}.
            doc.begin_list("", TagKind::Short, static_cast<std::int32_t>(layer.size()));
            for (const std::int32_t index : layer)
                doc.raw({static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)});
            doc.end_list();
        }
        doc.end_list();
        doc.begin_list("entities", TagKind::Compound, entity_count);
        entities(doc);
        doc.end_list();
        doc.begin_compound("palette");
        if (with_default) {
            doc.begin_compound("default");
            doc.begin_list("block_palette", TagKind::Compound,
                           static_cast<std::int32_t>(palette.size()));
            for (std::size_t i = 0; i < palette.size(); ++i) {
                doc.begin_compound().string_tag("name", palette[i]).begin_compound("states");
                states(doc, i);
                doc.end_compound().int_tag("version", 17959425).end_compound();
            }
            doc.end_list().begin_compound("block_position_data");
            position_data(doc);
            doc.end_compound().end_compound();
        }
        doc.end_compound().end_compound();
        // The origin that BlockEntitiesEntitiesAndMetadata reads back as metadata.offset and
        // subtracts from world positions.
        doc.int_list("structure_world_origin", {100, -60, 200});
        extra(doc);
        doc.end_compound();
        return doc.bytes();
    }
    // Produces the little-endian form by reading the big-endian document into a tree and writing
    // that tree with std::endian::little.
    Bytes bytes() const {
        const auto tree = read_nbt_document(testing::bytes_source(big_endian())).value();
        return write_nbt_document(tree, std::endian::little).value();
    }
};

// Layer 0 of the 2 x 3 x 4 box: no two positions alike along any axis, a void and air among
// them. Index (x * 3 + y) * 4 + z.
std::vector<std::int32_t> asymmetric_layer() {
    std::vector<std::int32_t> layer(24);
    // Positions whose i % 5 is 0 or 1 (i = 0, 1, 5, 6, 10, 11, 15, 16, 20, 21) get -1 or air,
    // leaving the 14 blocks the tests count.
    for (std::size_t i = 0; i < layer.size(); ++i)
        layer[i] = static_cast<std::int32_t>(i % 5) - 1;  // -1, 0 (air), 1, 2, 3, -1, ...
    return layer;
}

Build asymmetric() {
    Build build;
    // The second layer is void everywhere but one position.
    std::vector<std::int32_t> water(24, -1);
    water[(1 * 3 + 2) * 4 + 3] = 4;  // beside the glass at (1, 2, 3)
    build.layers = {asymmetric_layer(), water};
    return build;
}

McstructureSchematicInputStream stream_of(const Build& build) {
    return McstructureSchematicInputStream(testing::bytes_source(build.bytes()));
}

// Inverts (x * 3 + y) * 4 + z for the 2 x 3 x 4 box: 23 gives (1, 2, 3) and 13 gives (1, 0, 1).
BlockPosition position_of(std::size_t index) {
    return {static_cast<std::int32_t>(index / 12), static_cast<std::int32_t>(index / 4 % 3),
            static_cast<std::int32_t>(index % 4)};
}

// Positions run z fastest, then y, then x, which is the order blocks come out in; the void
// and air leave no block.
TEST(McstructureReader, ReadsTheFirstLayerInTheFilesOrder) {
    const Build build = asymmetric();
    std::vector<std::pair<BlockPosition, std::string>> expected;
    const auto layer = asymmetric_layer();
    for (std::size_t i = 0; i < layer.size(); ++i) {
        // Skips -1 (void) and 0 (air), which yield no block.
        if (layer[i] <= 0) continue;
        expected.emplace_back(position_of(i), build.palette[static_cast<std::size_t>(layer[i])]);
    }
    auto stream = stream_of(build);
    // The boundary starts at 0, 0, 0 and spans the size 2, 3, 4.
    EXPECT_EQ(stream.boundary().value(), Boundary(0, 0, 0, 2, 3, 4));
    const auto blocks = stream.read_to_end_into_vec().value();
    ASSERT_EQ(blocks.size(), expected.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(blocks[i].position, expected[i].first);
        EXPECT_EQ(blocks[i].state->name(), expected[i].second);
    }
}

// The second layer leaves on its own, whatever the first did; formats of one layer have none.
TEST(McstructureReader, TheSecondLayerLeavesOnItsOwn) {
    auto stream = stream_of(asymmetric());
    const auto first = stream.take_arrays().value();
    // The 14 blocks of asymmetric_layer, none of them void or air.
    EXPECT_EQ(first.count(), 14U);
    const auto second = stream.take_second_layer_arrays().value();
    ASSERT_TRUE(second.has_value());
    // Only the water at index 23 counts in the second layer.
    EXPECT_EQ(second->count(), 1U);
    ASSERT_EQ(second->states().size(), 2U);
    EXPECT_EQ(second->states()[1]->name(), "minecraft:water");
    // fill_list writes three coordinates per block and one state index per block, so one block
    // needs three ints and one byte.
    std::vector<std::int32_t> positions(3);
    std::vector<std::uint8_t> indices(1);
    second->fill_list(positions.data(), indices.data());
    EXPECT_EQ(positions, (std::vector<std::int32_t>{1, 2, 3}));

    // With a single layer the second-layer arrays still exist, but they hold nothing.
    Build one_layer = asymmetric();
    one_layer.layers.pop_back();
    auto single = stream_of(one_layer);
    EXPECT_EQ(single.take_second_layer_arrays().value()->count(), 0U);

    // A Java structure document written big-endian directly, read by the other reader, which has
    // no second layer at all.
    testing::NbtWriter java;
    java.begin_compound()
        .int_list("size", {1, 1, 1})
        .begin_list("palette", TagKind::Compound, 0)
        .end_list()
        .begin_list("blocks", TagKind::Compound, 0)
        .end_list()
        .end_compound();
    StructureSchematicInputStream structure(testing::bytes_source(java.bytes()));
    EXPECT_EQ(structure.take_second_layer_arrays().value(), std::nullopt);
}

// States keep their stored order; Bytes, Shorts and Ints become decimal text, Strings stay.
TEST(McstructureReader, StatesBecomePropertiesAsText) {
    Build build;
    build.size = {1, 1, 2};
    build.palette = {"minecraft:grass_block", "minecraft:wall_banner"};
    // One layer for a 1 x 1 x 2 box: grass at z = 0, banner at z = 1.
    build.layers = {{0, 1}};
    build.states = [](NbtWriter& doc, std::size_t entry) {
        // Entry 0 keeps an empty states compound, which state_text prints as "[]".
        if (entry == 0) return;
        doc.string_tag("facing_direction", "north")
            .byte_tag("attached_bit", 1)
            .short_tag("height", -2)
            .int_tag("growth", 70000)
            .byte_tag("negative", -3);
    };
    auto stream = stream_of(build);
    const auto blocks = stream.read_to_end_into_vec().value();
    ASSERT_EQ(blocks.size(), 2U);
    EXPECT_EQ(state_text(*blocks[0].state), "minecraft:grass_block[]");
    const Properties expected = {{"facing_direction", "north"},
                                 {"attached_bit", "1"},
                                 {"height", "-2"},
                                 {"growth", "70000"},
                                 {"negative", "-3"}};
    EXPECT_EQ(blocks[1].state->name(), "minecraft:wall_banner");
    EXPECT_EQ(blocks[1].state->properties(), expected);
}

TEST(McstructureReader, MalformedFilesFailWithTheirReason) {
    struct Case {
        const char* name;
        std::function<void(Build&)> change;
        std::string error;
    };
    // Positions in the messages follow position_of: layer 0 index 13 is (1, 0, 1), index 23 is (1,
    // 2, 3), and layer 1 index 2 is (0, 0, 2).
    const Case cases[] = {
        {"a short layer", [](Build& b) { b.layers[0].pop_back(); },
         "'block_indices' layer 0 holds 23 indices where a box of 2 x 3 x 4 needs 24"},
        {"a long second layer", [](Build& b) { b.layers[1].push_back(-1); },
         "'block_indices' layer 1 holds 25 indices where a box of 2 x 3 x 4 needs 24"},
        {"an index past the palette", [](Build& b) { b.layers[0][13] = 5; },
         "'block_indices' layer 0: index 5 at 1, 0, 1 is outside the palette of 5 entries"},
        {"a negative index besides -1", [](Build& b) { b.layers[1][2] = -2; },
         "'block_indices' layer 1: index -2 at 0, 0, 2 is outside the palette of 5 entries"},
        {"the largest index", [](Build& b) { b.layers[0][23] = INT32_MAX; },
         "'block_indices' layer 0: index 2147483647 at 1, 2, 3 is outside the palette of 5 "
         "entries"},
        {"no default palette", [](Build& b) { b.with_default = false; },
         "Missing or invalid 'palette.default' tag"},
        {"a negative size",
         [](Build& b) {
             b.size = {2, -3, 4};
         },
         "Negative size -3 in 'size'"},
        {"more positions than 2^32",
         [](Build& b) {
             // 65536 * 65536 * 2 = 2^33 positions, past the 4294967295 the reader allows.
             b.size = {65536, 65536, 2};
         },
         "Structure of 65536 x 65536 x 2 positions is too large (more than 4294967295 "
         "positions)"},
        {"a size of two",
         [](Build& b) {
             b.size = {2, 3};
         },
         "Missing or invalid 'size' tag"},
        {"three layers", [](Build& b) { b.layers.push_back(b.layers[0]); },
         "'block_indices' holds 3 layers instead of 1 or 2"},
        {"no layer", [](Build& b) { b.layers.clear(); },
         "'block_indices' holds 0 layers instead of 1 or 2"},
        {"a Long state",
         [](Build& b) {
             // Only entry 3 (glass) gets a state, and it is a Long, a kind the reader refuses.
             b.states = [](NbtWriter& doc, std::size_t entry) {
                 if (entry == 3) doc.long_tag("age", 1);
             };
         },
         "palette entry 3 state 'age' is a Long, not a Byte, Short, Int or String"},
    };
    // Each case starts from asymmetric(), so the layer counts and palette size in the messages are
    // those of its two layers and five entries.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build build = asymmetric();
        c.change(build);
        const std::string expected = "MCSTRUCTURE: " + c.error;
        auto stream = stream_of(build);
        // The error must appear through boundary, again on read from the same stream, and through
        // take_arrays on a fresh stream.
        EXPECT_EQ(stream.boundary().error(), expected);
        Batch batch;
        EXPECT_EQ(stream.read(batch, 10).message(), expected) << "the failure is kept";
        auto again = stream_of(build);
        EXPECT_EQ(again.take_arrays().error(), expected);
    }
}

// Documents broken as NBT, or holding block indices of another kind, say so.
TEST(McstructureReader, BrokenDocumentsFailAsNbt) {
    // Same document, but each layer is a list of Shorts rather than Ints.
    Build shorts = asymmetric();
    shorts.layer_kind = TagKind::Short;
    // Drops the last five bytes, so the reader reaches the end of input at byte cut.size().
    Bytes cut = asymmetric().bytes();
    cut.resize(cut.size() - 5);
    // A document whose root tag is a List, as the case name says.
    const Bytes list_root = {9, 0, 0, 3, 0, 0, 0, 0};
    // Big-endian bytes read as little-endian run past the end of input, so the error reports the
    // document's full size.
    const Bytes big = asymmetric().big_endian();
    const struct {
        const char* name;
        Bytes bytes;
        std::string error;
    } cases[] = {
        {"cut short", cut,
         "MCSTRUCTURE: Failed to read NBT data: NBT: unexpected end of input at byte " +
             std::to_string(cut.size())},
        {"a List root", list_root, "MCSTRUCTURE: Root tag is not a Compound"},
        {"layers of Shorts", shorts.bytes(),
         "MCSTRUCTURE: 'block_indices' layer 0 holds Short elements instead of Ints"},
        {"big-endian", big,
         "MCSTRUCTURE: Failed to read NBT data: NBT: unexpected end of input at byte " +
             std::to_string(big.size())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only boundary is checked; it forces the document to be read.
        McstructureSchematicInputStream stream(testing::bytes_source(c.bytes));
        EXPECT_EQ(stream.boundary().error(), c.error);
    }
}

TEST(McstructureReader, BlockEntitiesEntitiesAndMetadata) {
    Build build = asymmetric();
    build.position_data = [](NbtWriter& doc) {
        // (1, 2, 3) is index 23; its world position is the origin plus that.
        doc.begin_compound("23")
            .begin_compound("block_entity_data")
            .string_tag("id", "Chest")
            .int_tag("x", 101)
            .int_tag("y", -58)
            .int_tag("z", 203)
            .byte_tag("Findable", 0)
            .end_compound()
            .end_compound();
        // A position entry holding only tick data, which the reader must not count as a block
        // entity.
        doc.begin_compound("5").begin_compound("tick_queue_data").end_compound().end_compound();
    };
    build.entity_count = 1;
    build.entities = [](NbtWriter& doc) {
        // Floats are written as big-endian bits, like the rest of the document before bytes()
        // turns it little-endian.
        const auto floats = [](std::initializer_list<float> values) {
            Bytes bytes;
            for (const float value : values) {
                const auto bits = std::bit_cast<std::uint32_t>(value);
                for (int shift = 24; shift >= 0; shift -= 8)
                    bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
            }
            return bytes;
        };
        // Pos (100.5, -59, 202.25) minus the origin (100, -60, 200) gives the (0.5, 1.0, 2.25)
        // checked below.
        doc.begin_compound()
            .string_tag("identifier", "minecraft:armor_stand")
            .begin_list("Pos", TagKind::Float, 3)
            .raw(floats({100.5F, -59.0F, 202.25F}))
            .end_list()
            .long_tag("UniqueID", -7)
            .end_compound();
    };
    build.extra = [](NbtWriter& doc) { doc.string_tag("note", "kept"); };
    auto stream = stream_of(build);

    const auto block_entities = stream.block_entities().value();
    ASSERT_EQ(block_entities.size(), 1U) << "an entry of ticks alone is no block entity";
    EXPECT_EQ(block_entities[0].position, (BlockPosition{1, 2, 3}));
    EXPECT_EQ(block_entities[0].id, "Chest");
    // The id and coordinates are consumed, so only Findable remains in the leftover data.
    EXPECT_EQ(block_entities[0].data.names, std::vector<std::string>{"Findable"});

    const auto entities = stream.entities().value();
    ASSERT_EQ(entities.size(), 1U);
    EXPECT_EQ(entities[0].id, "minecraft:armor_stand");
    EXPECT_EQ(entities[0].position, (std::array<double, 3>{0.5, 1.0, 2.25}));
    // The identifier and Pos are consumed, leaving only UniqueID.
    EXPECT_EQ(entities[0].data.names, std::vector<std::string>{"UniqueID"});

    const auto metadata = stream.metadata().value();
    EXPECT_EQ(metadata.version, 1);
    EXPECT_EQ(metadata.offset, (std::array<std::int32_t, 3>{100, -60, 200}));
    // Of the root tags, only the unknown note is kept as extra.
    EXPECT_EQ(metadata.extra.names, std::vector<std::string>{"note"});
    // Block entities, entities and metadata are read without touching the block stream, so all 14
    // blocks still come out.
    EXPECT_EQ(stream.read_to_end_into_vec().value().size(), 14U) << "no block was consumed";

    Build bad_key = asymmetric();
    bad_key.position_data = [](NbtWriter& doc) {
        // Key 24 is one past the last index, 23, of the 24-position box.
        doc.begin_compound("24")
            .begin_compound("block_entity_data")
            .string_tag("id", "Chest")
            .end_compound()
            .end_compound();
    };
    auto outside = stream_of(bad_key);
    EXPECT_EQ(outside.block_entities().error(),
              "MCSTRUCTURE: block entity at '24': the key is not the index of a position in the "
              "box");
    // A bad block entity key fails only block_entities; reading blocks does not depend on it.
    EXPECT_TRUE(outside.read_to_end_into_vec().has_value()) << "the blocks read all the same";
}

// Named or detected, plain or gzip-compressed: a Bedrock file reads the same.
TEST(McstructureReader, OpensByKeyAndByDetection) {
    const Bytes plain = asymmetric().bytes();
    // Every key is tried on both the plain and the gzip-compressed input.
    for (const Bytes& input : {plain, testing::gzip(plain)}) {
        for (const char* key : {"MCSTRUCTURE", "mcstructure", "AUTO"}) {
            SCOPED_TRACE(key);
            auto stream = open_schematic(testing::bytes_source(input), key).value();
            EXPECT_EQ(stream->read_to_end_into_vec().value().size(), 14U);
            EXPECT_EQ(stream->format_key(), "MCSTRUCTURE");
            // Whatever the key, the stream reports MCSTRUCTURE and keeps the single water block of
            // the second layer.
            EXPECT_EQ(stream->take_second_layer_arrays().value()->count(), 1U);
        }
    }
    // A Java key refuses the little-endian document as gzip refused every plain input.
    auto java = open_schematic(testing::bytes_source(plain), "MOJANG").value();
    // The MOJANG reader expects gzip, so the plain input fails at the gzip header before any NBT
    // is read.
    EXPECT_EQ(java->boundary().error(), "NBT Stream Error: gzip: invalid header (not gzip data)");
}

}  // namespace
}  // namespace qubra
