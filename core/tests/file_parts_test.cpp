// Block entities and entities of every format that holds them: hand-built files with known
// positions, compared field by field, and the faults that fail only their own call.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <tuple>
#include <utility>

#include "common/state_text.hpp"
#include "formats/format_table.hpp"
#include "nbt/nbt_reader.hpp"
#include "support/nbt_writer.hpp"
#include "support/sources.hpp"

namespace qubra {
namespace {

using testing::NbtWriter;
using Doubles = std::array<double, 3>;
using Build = std::function<void(NbtWriter&)>;

// Writes a list of three Double tags named `name`. List items carry no name of their own, so each
// entry is written with "".
NbtWriter& doubles(NbtWriter& doc, std::string_view name, const Doubles& values) {
    doc.begin_list(name, TagKind::Double, 3);
    for (const double value : values)
        doc.double_tag("", value);
    return doc.end_list();
}

// Declared ahead because comparing compounds and comparing values recurse into each other.
bool same(const NbtValue& a, const NbtValue& b);

// Entry names must match in the same order. Values are then compared pairwise at the same index,
// so reordered entries count as different.
bool same(const NbtCompound& a, const NbtCompound& b) {
    if (a.names != b.names) return false;
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        if (!same(a.values[i], b.values[i])) return false;
    }
    return true;
}

bool same(const NbtValue& a, const NbtValue& b) {
    // Kind and variant index are checked first, so the `std::get` on `b` below always finds the
    // alternative it asks for.
    if (a.kind != b.kind || a.value.index() != b.value.index()) return false;
    return std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            const T& other = std::get<T>(b.value);
            // Lists are equal when they have the same number of items and each pair of items is
            // equal under `same`.
            if constexpr (std::is_same_v<T, NbtList>) {
                if (value.items.size() != other.items.size()) return false;
                for (std::size_t i = 0; i < value.items.size(); ++i) {
                    if (!same(value.items[i], other.items[i])) return false;
                }
                return true;
            } else if constexpr (std::is_same_v<T, NbtCompound>) {
                return same(value, other);
            } else {
                // Every other alternative is compared with its own `==`.
                return value == other;
            }
        },
        a.value);
}

// The data every fixture gives its block entity and entity, to be found again in `data`.
void block_entity_data(NbtWriter& doc) {
    doc.begin_list("Items", TagKind::Compound, 1)
        .begin_compound()
        .string_tag("id", "minecraft:stone")
        .byte_tag("Count", 3)
        .end_compound()
        .end_list()
        .string_tag("CustomName", "box");
}
void entity_data(NbtWriter& doc) {
    // Writes a four-int "UUID" and an empty "Rotation" list of kind Double.
    doc.int_array("UUID", {1, -2, 3, -4}).begin_list("Rotation", TagKind::Double, 0).end_list();
}
// The first block entity's position and id, and the first entity's position and id, as each format
// should report them.
struct Expected {
    BlockPosition block_entity;
    std::string block_entity_id;
    Doubles entity;
    std::string entity_id;
};

struct Case {
    std::string name;
    std::string key;
    std::vector<std::uint8_t> bytes;
    Expected expected;
};

// Sponge 2: a 3 x 2 x 2 box at offset (10, 20, 30), entities in world coordinates.
std::vector<std::uint8_t> sponge_flat(const std::string& list, const Build& extra = {}) {
    NbtWriter doc;
    doc.begin_compound("Schematic")
        .int_tag("Version", 2)
        .short_tag("Width", 3)
        .short_tag("Height", 2)
        .short_tag("Length", 2)
        .int_array("Offset", {10, 20, 30})
        .begin_compound("Palette")
        .int_tag("minecraft:air", 0)
        .int_tag("minecraft:chest", 1)
        .end_compound()
        // x + z * 3 + y * 6: the chest at (1, 0, 1).
        .byte_array("BlockData", {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0})
        .begin_list(list, TagKind::Compound, 1)
        .begin_compound()
        .int_array("Pos", {1, 0, 1})
        .string_tag("Id", "minecraft:chest");
    block_entity_data(doc);
    doc.end_compound().end_list().begin_list("Entities", TagKind::Compound, 1).begin_compound();
    // The entity is stored in world coordinates. Subtracting the offset (10, 20, 30) gives the
    // expected (1.5, 0.25, 1.5). The block entity's Pos stays (1, 0, 1).
    doubles(doc, "Pos", {11.5, 20.25, 31.5}).string_tag("Id", "minecraft:pig");
    entity_data(doc);
    doc.end_compound().end_list();
    if (extra) extra(doc);
    doc.end_compound();
    return doc.bytes();
}

// Sponge 3: positions relative to the box, data in `Data`.
std::vector<std::uint8_t> sponge_nested(const Build& block_entity = {}) {
    NbtWriter doc;
    doc.begin_compound("")
        .begin_compound("Schematic")
        .int_tag("Version", 3)
        .short_tag("Width", 2)
        .short_tag("Height", 1)
        .short_tag("Length", 2)
        .int_array("Offset", {-5, 7, 9})
        .begin_compound("Blocks")
        .begin_compound("Palette")
        .int_tag("minecraft:air", 0)
        .int_tag("minecraft:chest", 1)
        .end_compound()
        .byte_array("Data", {0, 1, 0, 0})
        .begin_list("BlockEntities", TagKind::Compound, 1)
        .begin_compound()
        .int_array("Pos", {1, 0, 0})
        .string_tag("Id", "minecraft:chest");
    if (block_entity) {
        block_entity(doc);
    } else {
        doc.begin_compound("Data");
        block_entity_data(doc);
        doc.end_compound();
    }
    doc.end_compound().end_list().end_compound();
    doc.begin_list("Entities", TagKind::Compound, 1).begin_compound();
    // The position is already relative to the box, so the expected value ignores the offset (-5,
    // 7, 9).
    doubles(doc, "Pos", {0.5, 0.25, 1.5}).string_tag("Id", "minecraft:pig").begin_compound("Data");
    entity_data(doc);
    // Closes the entity, the Entities list, Schematic and the unnamed root.
    doc.end_compound().end_compound().end_list().end_compound().end_compound();
    return doc.bytes();
}

// A 2 x 2 x 2 structure with air at the origin and a chest at (1, 1, 0). The chest's "nbt" is
// written before its "pos", so the reader cannot rely on entry order.
std::vector<std::uint8_t> structure(const Doubles& entity_pos = {0.5, 1.0, 1.5}) {
    NbtWriter doc;
    doc.begin_compound("")
        .int_list("size", {2, 2, 2})
        .begin_list("palette", TagKind::Compound, 2)
        .begin_compound()
        .string_tag("Name", "minecraft:air")
        .end_compound()
        .begin_compound()
        .string_tag("Name", "minecraft:chest")
        .end_compound()
        .end_list()
        .begin_list("blocks", TagKind::Compound, 2)
        .begin_compound()
        .int_list("pos", {0, 0, 0})
        .int_tag("state", 0)
        .end_compound()
        .begin_compound()
        .int_tag("state", 1)
        .begin_compound("nbt")
        .string_tag("id", "minecraft:chest");
    block_entity_data(doc);
    doc.end_compound().int_list("pos", {1, 1, 0}).end_compound().end_list();
    doc.begin_list("entities", TagKind::Compound, 1).begin_compound();
    // The expected entity position is "pos" itself, not "blockPos".
    doubles(doc, "pos", entity_pos).int_list("blockPos", {0, 1, 1}).begin_compound("nbt");
    entity_data(doc);
    doc.string_tag("id", "minecraft:pig").end_compound().end_compound().end_list();
    doc.int_tag("DataVersion", 3465).end_compound();
    return doc.bytes();
}

// Writes a compound `name` holding int entries "x", "y" and "z".
NbtWriter& xyz(NbtWriter& doc, std::string_view name, std::int32_t x, std::int32_t y,
               std::int32_t z) {
    return doc.begin_compound(name).int_tag("x", x).int_tag("y", y).int_tag("z", z).end_compound();
}

// A region of chests only (palette: air, chest; two bits an index, every index 1).
void chest_region(NbtWriter& doc, std::string_view name, std::array<std::int32_t, 3> position,
                  std::array<std::int32_t, 3> size, std::array<std::int32_t, 3> block_entity,
                  const Doubles& entity) {
    // The volume uses the absolute value of each axis, because Litematica sizes may be negative.
    std::uint64_t volume = 1;
    for (const std::int32_t axis : size)
        volume *= static_cast<std::uint64_t>(std::abs(axis));
    // Two bits for each index, rounded up to whole 64-bit words. A 2 x 2 x 2 region needs 16 bits,
    // which is one word.
    std::vector<std::int64_t> words((volume * 2 + 63) / 64, 0);
    for (std::uint64_t i = 0; i < volume; ++i)
        words[i * 2 / 64] |= std::int64_t{1} << (i * 2 % 64);
    doc.begin_compound(name);
    xyz(doc, "Position", position[0], position[1], position[2]);
    xyz(doc, "Size", size[0], size[1], size[2]);
    doc.begin_list("BlockStatePalette", TagKind::Compound, 2)
        .begin_compound()
        .string_tag("Name", "minecraft:air")
        .end_compound()
        .begin_compound()
        .string_tag("Name", "minecraft:chest")
        .end_compound()
        .end_list()
        .long_array("BlockStates", words)
        .begin_list("TileEntities", TagKind::Compound, 1)
        .begin_compound()
        .int_tag("x", block_entity[0])
        .int_tag("y", block_entity[1])
        .int_tag("z", block_entity[2])
        .string_tag("id", "minecraft:chest");
    block_entity_data(doc);
    doc.end_compound().end_list().begin_list("Entities", TagKind::Compound, 1).begin_compound();
    doubles(doc, "Pos", entity).string_tag("id", "minecraft:pig");
    entity_data(doc);
    doc.end_compound().end_list().end_compound();
}

// `regions` writes each region compound inside "Regions".
std::vector<std::uint8_t> litematica(const Build& regions) {
    NbtWriter doc;
    doc.begin_compound("").int_tag("Version", 6).int_tag("MinecraftDataVersion", 3465);
    doc.begin_compound("Metadata").string_tag("Name", "t").end_compound();
    doc.begin_compound("Regions");
    regions(doc);
    doc.end_compound().end_compound();
    return doc.bytes();
}

// `block_entity_y` lets a fault case move the block entity out of the box, for example to y = -1.
std::vector<std::uint8_t> mcedit(const Doubles& entity_pos = {0.5, 0.0, 1.5},
                                 std::int32_t block_entity_y = 0) {
    NbtWriter doc;
    doc.begin_compound("Schematic")
        .short_tag("Width", 2)
        .short_tag("Height", 1)
        .short_tag("Length", 2)
        .string_tag("Materials", "Alpha")
        // (y * 2 + z) * 2 + x: the chest (id 54) at (1, 0, 1).
        .byte_array("Blocks", {0, 0, 0, 54})
        .byte_array("Data", {0, 0, 0, 2})
        .begin_list("TileEntities", TagKind::Compound, 1)
        .begin_compound()
        .int_tag("x", 1)
        .int_tag("y", block_entity_y)
        .int_tag("z", 1)
        .string_tag("id", "Chest");
    block_entity_data(doc);
    doc.end_compound().end_list().begin_list("Entities", TagKind::Compound, 1).begin_compound();
    doubles(doc, "Pos", entity_pos).string_tag("id", "Pig");
    entity_data(doc);
    doc.end_compound().end_list().end_compound();
    return doc.bytes();
}

std::vector<Case> cases() {
    // Regions are written in this order. The expected values in the case below come from "plain",
    // the first one.
    const auto three_regions = [](NbtWriter& doc) {
        chest_region(doc, "plain", {0, 0, 0}, {2, 2, 2}, {1, 1, 0}, {0.5, 0.5, 0.5});
        // Negative sizes: from (5, 1, 0) towards (4, 1, 0); the minimum corner is (4, 1, -1).
        chest_region(doc, "negative", {5, 1, 0}, {-2, -1, -2}, {1, 0, 1}, {-0.5, 0.0, -0.5});
        chest_region(doc, "offset", {-3, 0, 7}, {1, 1, 1}, {0, 0, 0}, {0.25, 0.75, 0.5});
    };
    return {
        {"Sponge 2 BlockEntities",
         "SPONGE",
         sponge_flat("BlockEntities"),
         {{1, 0, 1}, "minecraft:chest", {1.5, 0.25, 1.5}, "minecraft:pig"}},
        {"Sponge 1 TileEntities",
         "SPONGE",
         sponge_flat("TileEntities"),
         {{1, 0, 1}, "minecraft:chest", {1.5, 0.25, 1.5}, "minecraft:pig"}},
        {"Sponge 3",
         "SPONGE",
         sponge_nested(),
         {{1, 0, 0}, "minecraft:chest", {0.5, 0.25, 1.5}, "minecraft:pig"}},
        {"structure",
         "MOJANG",
         structure(),
         {{1, 1, 0}, "minecraft:chest", {0.5, 1.0, 1.5}, "minecraft:pig"}},
        {"Litematica",
         "LITEMATICA",
         litematica(three_regions),
         {{1, 1, 0}, "minecraft:chest", {0.5, 0.5, 0.5}, "minecraft:pig"}},
        {"MCEdit", "MCEDIT", mcedit(), {{1, 0, 1}, "Chest", {0.5, 0.0, 1.5}, "Pig"}},
    };
}

// Gzips the document, then opens it by format key. "AUTO" goes through detection. `value()` throws
// if opening fails.
std::unique_ptr<SchematicInputStream> open(const std::vector<std::uint8_t>& bytes,
                                           std::string_view key) {
    return open_schematic(testing::bytes_source(testing::gzip(bytes)), key).value();
}

// Declared here because it is defined at the end of the file.
NbtCompound written(void (*write)(NbtWriter&));

TEST(FileParts, FirstBlockEntityAndEntityOfEachFormat) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        auto stream = open(c.bytes, c.key);
        const auto block_entities = stream->block_entities();
        ASSERT_TRUE(block_entities) << block_entities.error();
        ASSERT_FALSE(block_entities->empty());
        const BlockEntity& block_entity = block_entities->front();
        EXPECT_EQ(block_entity.position, c.expected.block_entity);
        EXPECT_EQ(block_entity.id, c.expected.block_entity_id);
        // `written` turns the same builder into a compound, so the data read back must match it
        // entry for entry.
        EXPECT_TRUE(same(block_entity.data, written(block_entity_data)));
        const auto entities = stream->entities();
        ASSERT_TRUE(entities) << entities.error();
        ASSERT_FALSE(entities->empty());
        const Entity& entity = entities->front();
        EXPECT_EQ(entity.position, c.expected.entity);
        EXPECT_EQ(entity.id, c.expected.entity_id);
        EXPECT_TRUE(same(entity.data, written(entity_data)));
    }
}

TEST(FileParts, LitematicaRegionsPlaceTheirsAsTheirBlocks) {
    // Index 4 is the Litematica case with three regions.
    auto stream = open(cases()[4].bytes, "LITEMATICA");
    const auto block_entities = stream->block_entities().value();
    const auto entities = stream->entities().value();
    ASSERT_EQ(block_entities.size(), 3U);
    ASSERT_EQ(entities.size(), 3U);
    // The "negative" region's minimum corner is (4, 1, -1). Adding the block entity's (1, 0, 1)
    // gives (5, 1, 0).
    EXPECT_EQ(block_entities[1].position, (BlockPosition{5, 1, 0}));
    EXPECT_EQ(block_entities[2].position, (BlockPosition{-3, 0, 7}));
    // Entities are relative to the region's `Position` corner, not its minimum.
    EXPECT_EQ(entities[1].position, (Doubles{4.5, 1.0, -0.5}));
    EXPECT_EQ(entities[2].position, (Doubles{-2.75, 0.75, 7.5}));
    // Every block entity sits on a chest.
    const auto blocks = stream->read_to_end_into_vec().value();
    for (const BlockEntity& block_entity : block_entities) {
        const auto on = std::ranges::find_if(
            blocks, [&](const Block& block) { return block.position == block_entity.position; });
        ASSERT_NE(on, blocks.end());
        EXPECT_EQ(on->state->name(), "minecraft:chest");
    }
}

// The blocks as comparable values: position and state text.
std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::string>> seen(
    const Batch& blocks) {
    std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t, std::string>> result;
    for (const Block& block : blocks)
        result.emplace_back(block.position.x, block.position.y, block.position.z,
                            state_text(*block.state));
    return result;
}

struct Contents {
    std::vector<BlockEntity> block_entities;
    std::vector<Entity> entities;
};

void expect_same(const Contents& a, const Contents& b) {
    // Sizes are asserted first, so the indexed comparisons below stay in range.
    ASSERT_EQ(a.block_entities.size(), b.block_entities.size());
    ASSERT_EQ(a.entities.size(), b.entities.size());
    for (std::size_t i = 0; i < a.block_entities.size(); ++i) {
        EXPECT_EQ(a.block_entities[i].position, b.block_entities[i].position);
        EXPECT_EQ(a.block_entities[i].id, b.block_entities[i].id);
        EXPECT_TRUE(same(a.block_entities[i].data, b.block_entities[i].data));
    }
    for (std::size_t i = 0; i < a.entities.size(); ++i) {
        EXPECT_EQ(a.entities[i].position, b.entities[i].position);
        EXPECT_EQ(a.entities[i].id, b.entities[i].id);
        EXPECT_TRUE(same(a.entities[i].data, b.entities[i].data));
    }
}

// `value()` throws if either call fails, which fails the test.
Contents contents_of(SchematicInputStream& stream) {
    return {stream.block_entities().value(), stream.entities().value()};
}

// The block entities and entities must come out the same whether they are asked for before any
// block read, after a one-block read, after all blocks (twice), or through "AUTO". The blocks must
// not change because of these calls.
TEST(FileParts, BeforeBetweenAndAfterBlockReadsAndThroughDetection) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        auto before = open(c.bytes, c.key);
        const Contents first = contents_of(*before);
        const auto blocks_after_parts = before->read_to_end_into_vec().value();

        auto between = open(c.bytes, c.key);
        Batch batch;
        // A batch size of 1 reads a single block. It must return a count, not end or an error.
        ASSERT_TRUE(between->read(batch, 1).is_count());
        expect_same(first, contents_of(*between));
        const auto rest = between->read_to_end_into_vec().value();
        // The first block plus the rest must equal the full read made after the parts were taken.
        batch.insert(batch.end(), rest.begin(), rest.end());
        EXPECT_EQ(seen(batch), seen(blocks_after_parts));

        auto after = open(c.bytes, c.key);
        EXPECT_EQ(seen(after->read_to_end_into_vec().value()), seen(blocks_after_parts));
        expect_same(first, contents_of(*after));
        expect_same(first, contents_of(*after));

        auto detected = open(c.bytes, "AUTO");
        expect_same(first, contents_of(*detected));
        EXPECT_EQ(seen(detected->read_to_end_into_vec().value()), seen(blocks_after_parts));
    }
}

TEST(FileParts, SharedListsAreMadeOnceAndEqualTheCopies) {
    for (const Case& c : cases()) {
        for (const std::string_view key : {std::string_view(c.key), std::string_view("AUTO")}) {
            SCOPED_TRACE(c.name + " as " + std::string(key));
            auto stream = open(c.bytes, key);
            const auto first = stream->shared_block_entities();
            ASSERT_TRUE(first) << first.error();
            const auto copy = stream->block_entities();
            ASSERT_TRUE(copy) << copy.error();
            // A second call must return the very same object, not a new list.
            EXPECT_EQ(stream->shared_block_entities()->get(), first->get());
            ASSERT_EQ(copy->size(), (*first)->size());
            EXPECT_EQ(copy->front().position, (*first)->front().position);
            EXPECT_TRUE(same(copy->front().data, (*first)->front().data));
            const auto entities = stream->shared_entities();
            ASSERT_TRUE(entities) << entities.error();
            EXPECT_EQ(stream->shared_entities()->get(), entities->get());
            EXPECT_EQ(stream->entities()->front().id, (*entities)->front().id);
        }
    }
}

struct Fault {
    std::string name;
    std::string key;
    std::vector<std::uint8_t> bytes;
    // Selects which of the two calls must fail. The other call must still succeed.
    bool in_block_entities;  // else in entities
    std::string message;
};

std::vector<Fault> faults() {
    // A second "TileEntities" list with an entry that has no "Pos". It follows the first list of
    // that name.
    const auto no_pos = [](NbtWriter& doc) {
        doc.begin_list("TileEntities", TagKind::Compound, 1)
            .begin_compound()
            .string_tag("Id", "minecraft:chest")
            .end_compound()
            .end_list();
    };
    // Pos (3, 0, 0) lies past the 3-wide box, whose x runs from 0 to 2.
    const auto outside = [](NbtWriter& doc) {
        doc.begin_list("BlockEntities", TagKind::Compound, 1)
            .begin_compound()
            .int_array("Pos", {3, 0, 0})
            .string_tag("Id", "minecraft:chest")
            .end_compound()
            .end_list();
    };
    return {
        // A later list of the same name counts, as for every compound entry.
        {"Sponge without Pos", "SPONGE", sponge_flat("TileEntities", no_pos), true,
         "Sponge: block entity 0: has no 'Pos' Int array"},
        {"Sponge outside the box", "SPONGE", sponge_flat("BlockEntities", outside), true,
         "Sponge: block entity 0: position 3, 0, 0 is outside the box"},
        {"Sponge 3 Data not a Compound", "SPONGE",
         sponge_nested([](NbtWriter& doc) { doc.int_tag("Data", 4); }), true,
         "Sponge: block entity 0: 'Data' is not a Compound"},
        {"Litematica outside the box", "LITEMATICA", litematica([](NbtWriter& doc) {
             // A 1 x 1 x 1 region whose block entity sits at y = 1, outside it.
             chest_region(doc, "r", {0, 0, 0}, {1, 1, 1}, {0, 1, 0}, {0, 0, 0});
         }),
         true, "Litematica: Region 'r': block entity 0: position 0, 1, 0 is outside the box"},
        {"MCEdit outside the box", "MCEDIT", mcedit({0, 0, 0}, -1), true,
         "MCEdit: block entity 0: position 1, -1, 1 is outside the box"},
    };
}

TEST(FileParts, FaultsFailOnlyTheirOwnCall) {
    for (const Fault& fault : faults()) {
        SCOPED_TRACE(fault.name);
        // Both orders are tried: parts before blocks, and blocks before parts. The fault must fail
        // only its own call either way.
        for (const bool blocks_first : {false, true}) {
            auto stream = open(fault.bytes, fault.key);
            std::expected<Batch, std::string> blocks;
            if (blocks_first) blocks = stream->read_to_end_into_vec();
            const auto block_entities = stream->block_entities();
            const auto entities = stream->entities();
            if (!blocks_first) blocks = stream->read_to_end_into_vec();
            ASSERT_TRUE(blocks) << blocks.error();
            EXPECT_FALSE(blocks->empty());
            // A successful call maps to "", so the mismatch shows up against the expected message.
            const std::string failure = fault.in_block_entities
                                            ? (block_entities ? "" : block_entities.error())
                                            : (entities ? "" : entities.error());
            EXPECT_EQ(failure, fault.message);
            EXPECT_EQ(fault.in_block_entities ? entities.has_value() : block_entities.has_value(),
                      true);
        }
    }
}

TEST(FileParts, NonFiniteEntityPositionsAreKept) {
    // NaN and infinities in an entity's "Pos" must pass through as they are.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const auto& [key, bytes] : {std::pair{"MOJANG", structure({0.5, nan, -inf})},
                                     std::pair{"MCEDIT", mcedit({inf, nan, 0.5})}}) {
        SCOPED_TRACE(key);
        const auto entities = open(bytes, key)->entities();
        ASSERT_TRUE(entities) << entities.error();
        ASSERT_EQ(entities->size(), 1U);
        const auto& position = entities->front().position;
        const auto expected = std::string_view(key) == "MOJANG"
                                  ? std::array<double, 3>{0.5, nan, -inf}
                                  : std::array<double, 3>{inf, nan, 0.5};
        for (std::size_t axis = 0; axis < 3; ++axis) {
            // NaN never equals itself, so it is checked with `isnan`.
            if (std::isnan(expected[axis]))
                EXPECT_TRUE(std::isnan(position[axis]));
            else
                EXPECT_EQ(position[axis], expected[axis]);
        }
    }
}

TEST(FileParts, ABrokenFileFailsWithItsBlockError) {
    auto bytes = sponge_flat("BlockEntities");
    // Cut before gzip, so the compression is whole while the NBT document inside ends halfway.
    bytes.resize(bytes.size() / 2);
    auto stream = open(bytes, "SPONGE");
    const auto block_entities = stream->block_entities();
    ASSERT_FALSE(block_entities);
    EXPECT_TRUE(block_entities.error().starts_with("Sponge: ")) << block_entities.error();
    // The entity and box calls must report the same block error text as the block entity call.
    EXPECT_EQ(stream->entities().error(), block_entities.error());
    EXPECT_EQ(stream->boundary().error(), block_entities.error());
}

// The compound as the whole-document reader holds it.
NbtCompound written(void (*write)(NbtWriter&)) {
    NbtWriter doc;
    doc.begin_compound("");
    write(doc);
    doc.end_compound();
    return read_nbt_document(testing::bytes_source(doc.bytes())).value().root.compound();
}

}  // namespace
}  // namespace qubra
