/*
 * Tests the MCEdit schematic reader on NBT documents built by hand. Build packs a box's ids, data
 * and AddBlocks nibbles into arrays in y, z, x order; stream_of hands the bytes to
 * MCEditSchematicInputStream; and the blocks read are compared as state text. The cases cover the
 * numeric id table and its fallbacks, the high bits from AddBlocks and Add, the SchematicaMapping
 * and BlockIDs name tables, the messages boundary() gives for malformed files, and the states the
 * reader settles from neighbours and tile entities. A stream is read once, so each further reading
 * builds a fresh stream from the same bytes; take_arrays is checked against read_to_end_into_vec,
 * and reading by detection against reading by key.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "common/state_text.hpp"
#include "decoded/block_arrays.hpp"
#include "detect/detecting_stream.hpp"
#include "formats/format_table.hpp"
#include "formats/mcedit/mcedit_reader.hpp"
#include "support/nbt_writer.hpp"
#include "support/sources.hpp"

namespace qubra {
namespace {

using testing::NbtWriter;

// A schematic under construction: sizes, and ids (up to 12 bits) and data per position.
struct Build {
    // Stored as Shorts in the document; a fresh Build is a single position.
    std::int16_t width = 1, height = 1, length = 1;
    // Positions not set are written as id 0, data 0.
    std::map<std::tuple<int, int, int>, std::pair<int, int>> blocks;  // (x, y, z) -> (id, data)
    // The only Materials value the reader takes; the error cases show others being refused.
    std::string materials = "Alpha";
    // Writes tile entities, name tables and the like into the root compound.
    std::function<void(NbtWriter&)> extra = [](NbtWriter&) {};

    // A second set at the same position replaces the first. It returns the Build so that calls
    // chain.
    Build& set(int x, int y, int z, int id, int data = 0) {
        blocks[{x, y, z}] = {id, data};
        return *this;
    }
    // Each size is widened before multiplying, so even 32767 on all three sides does not overflow.
    std::size_t volume() const {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
               static_cast<std::size_t>(length);
    }

    // Blocks and Data get one byte a position: the id's low 8 bits and the data. Bits 8 to 11 of
    // each id go into AddBlocks at two positions a byte, so a volume of 3 gives 2 bytes. AddBlocks
    // is written only when some id exceeds 255; an empty Entities list is always written, followed
    // by whatever extra adds.
    NbtWriter write() const {
        std::vector<std::uint8_t> ids(volume()), data(volume()), add((volume() + 1) / 2);
        bool high = false;
        for (const auto& [position, block] : blocks) {
            const auto [x, y, z] = position;
            // x runs fastest, then z, then y. In a 2 x 2 x 2 box, (1, 1, 1) is (1 x 2 + 1) x 2 + 1
            // = 7.
            const std::size_t i = (static_cast<std::size_t>(y) * length + z) * width + x;
            ids[i] = static_cast<std::uint8_t>(block.first & 0xff);
            data[i] = static_cast<std::uint8_t>(block.second);
            const auto nibble = static_cast<std::uint8_t>(block.first >> 8);
            // An even index takes the high nibble and an odd one the low nibble: 0x235 at 0 and
            // 0x523 at 1 give add[0] = 0x20 | 0x05 = 0x25.
            add[i / 2] |= i % 2 == 0 ? static_cast<std::uint8_t>(nibble << 4) : nibble;
            high = high || nibble != 0;
        }
        NbtWriter doc;
        doc.begin_compound("Schematic")
            .short_tag("Width", width)
            .short_tag("Height", height)
            .short_tag("Length", length)
            .string_tag("Materials", materials)
            .byte_array("Blocks", ids)
            .byte_array("Data", data);
        if (high) doc.byte_array("AddBlocks", add);
        doc.begin_list("Entities", TagKind::Compound, 0).end_list();
        extra(doc);
        return doc.end_compound();
    }
};

// Each call gives a new stream over the document's bytes, so each one can be read from the start.
MCEditSchematicInputStream stream_of(const NbtWriter& doc) {
    return MCEditSchematicInputStream(testing::bytes_source(doc.bytes()));
}

// Every block read, as position -> state text.
std::map<std::tuple<int, int, int>, std::string> states_of(const Build& build) {
    auto stream = stream_of(build.write());
    const auto blocks = stream.read_to_end_into_vec();
    EXPECT_TRUE(blocks.has_value()) << blocks.error();
    std::map<std::tuple<int, int, int>, std::string> seen;
    for (const Block& block : blocks.value_or(std::vector<Block>{}))
        seen[{block.position.x, block.position.y, block.position.z}] = state_text(*block.state);
    return seen;
}

// Reads the whole build for one position and gives "(none)" when no block was read there.
std::string state_at(const Build& build, int x, int y, int z) {
    const auto seen = states_of(build);
    const auto found = seen.find({x, y, z});
    return found == seen.end() ? "(none)" : found->second;
}

// A numeric id and data, with the state text the reader must give for them.
struct TableCase {
    int id, data;
    std::string expected;
};

// The game's numbering, the generator's corrections of the data and the fallbacks.
TEST(MCEditReader, NumericIdsBecomeTodaysStates) {
    const std::vector<TableCase> cases = {
        {35, 14, "minecraft:red_wool[]"},
        // The data names the oak stairs "outer_right" and leaves out waterlogged.
        {53, 3,
         "minecraft:oak_stairs[facing=north, half=bottom, shape=straight, waterlogged=false]"},
        {53, 0,
         "minecraft:oak_stairs[facing=east, half=bottom, shape=straight, waterlogged=false]"},
        // An integer property given by its count alone, counted from 1.
        {78, 0, "minecraft:snow[layers=1]"},
        {64, 0,
         "minecraft:oak_door[facing=east, half=lower, hinge=right, open=false, powered=false]"},
        // Data values the table does not list read as data 0.
        {1, 7, "minecraft:stone[]"},
        // Where the table lists no data 0 either, as the block's default state.
        {54, 0, "minecraft:chest[facing=north, type=single, waterlogged=false]"},
        {54, 9, "minecraft:chest[facing=north, type=single, waterlogged=false]"},
        {62, 0, "minecraft:furnace[facing=north, lit=true]"},
        {90, 1, "minecraft:nether_portal[axis=x]"},
        {90, 0, "minecraft:nether_portal[axis=x]"},
        {50, 0, "minecraft:torch[]"},
        {75, 0, "minecraft:redstone_torch[lit=false]"},
        // Ids the game never had keep their id and data.
        {253, 2, "minecraft:legacy_block[data=2, id=253]"},
        {2344, 5, "minecraft:legacy_block[data=5, id=2344]"},
    };
    // Every other position, so that no neighbour rule applies.
    Build build;
    // Cases sit at even x, and the odd x between them stay air so that no neighbour rule applies.
    // One more position at the end holds air with data 5, so a width of 2n + 1 fits them all.
    build.width = static_cast<std::int16_t>(2 * cases.size() + 1);
    for (std::size_t i = 0; i < cases.size(); ++i)
        build.set(static_cast<int>(2 * i), 0, 0, cases[i].id, cases[i].data);
    // Air with data is still air: the count check below finds no block for it.
    build.set(static_cast<int>(2 * cases.size()), 0, 0, 0, 5);  // air with stray data
    const auto seen = states_of(build);
    ASSERT_EQ(seen.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(seen.at({static_cast<int>(2 * i), 0, 0}), cases[i].expected)
            << cases[i].id << ":" << cases[i].data;
    }
    // The unknown form is a state text the block-state rules accept.
    EXPECT_TRUE(BlockState::from_string("minecraft:legacy_block[data=5,id=2344]").has_value());
}

// AddBlocks: the even position of a pair has the high nibble, the odd one the low nibble.
TEST(MCEditReader, AddBlocksNibbleOrder) {
    Build build;
    build.width = 3;
    // Blocks holds 0x35, 0x23, 0x35 and AddBlocks holds 0x25, 0x10, where 0x10 is the high nibble
    // of byte 1 from 0x135. The reader joins them back into 565, 1315 and 309.
    build.set(0, 0, 0, 0x235, 1).set(1, 0, 0, 0x523, 2).set(2, 0, 0, 0x135);
    const auto seen = states_of(build);
    EXPECT_EQ(seen.at({0, 0, 0}), "minecraft:legacy_block[data=1, id=565]");
    EXPECT_EQ(seen.at({1, 0, 0}), "minecraft:legacy_block[data=2, id=1315]");
    EXPECT_EQ(seen.at({2, 0, 0}), "minecraft:legacy_block[data=0, id=309]");
}

// Add: a whole byte of high bits per position, here naming ids 256 + 1 and 512 + 35.
TEST(MCEditReader, AddHoldsAByteAPosition) {
    // Written without Build, because Build's writer only produces AddBlocks.
    NbtWriter doc;
    doc.begin_compound("Schematic")
        .short_tag("Width", 2)
        .short_tag("Height", 1)
        .short_tag("Length", 1)
        .string_tag("Materials", "Alpha")
        .byte_array("Blocks", {1, 35})
        .byte_array("Data", {0, 14})
        .byte_array("Add", {1, 2})
        .end_compound();
    auto stream = stream_of(doc);
    const auto blocks = stream.read_to_end_into_vec();
    ASSERT_TRUE(blocks.has_value()) << blocks.error();
    ASSERT_EQ(blocks->size(), 2u);
    // 1 + (1 << 8) = 257 and 35 + (2 << 8) = 547. Neither id is in the game's table, so both keep
    // their numbers.
    EXPECT_EQ(state_text(*(*blocks)[0].state), "minecraft:legacy_block[data=0, id=257]");
    EXPECT_EQ(state_text(*(*blocks)[1].state), "minecraft:legacy_block[data=14, id=547]");
}

// SchematicaMapping maps a name to a Short id, and BlockIDs maps an id, given as a decimal string
// key, to a name. Either table decides what an id means before the game's numbering does.
TEST(MCEditReader, NameTablesOverrideTheGamesNumbering) {
    Build schematica;
    schematica.width = 3;
    // 2000 with data 14 gives red wool, as wool 35:14 would. 2001 names a block outside the game,
    // kept with its data as a property. 35 itself is remapped to planks, and data 1 makes them
    // spruce.
    schematica.set(0, 0, 0, 2000, 14).set(1, 0, 0, 2001, 3).set(2, 0, 0, 35, 1);
    schematica.extra = [](NbtWriter& doc) {
        doc.begin_compound("SchematicaMapping")
            .short_tag("minecraft:wool", 2000)
            .short_tag("ic2:te", 2001)
            .short_tag("minecraft:planks", 35)
            .end_compound();
    };
    const auto seen = states_of(schematica);
    EXPECT_EQ(seen.at({0, 0, 0}), "minecraft:red_wool[]");
    EXPECT_EQ(seen.at({1, 0, 0}), "ic2:te[data=3]");
    EXPECT_EQ(seen.at({2, 0, 0}), "minecraft:spruce_planks[]");

    Build mcedit;
    mcedit.set(0, 0, 0, 140);
    mcedit.extra = [](NbtWriter& doc) {
        doc.begin_compound("BlockIDs").string_tag("140", "minecraft:wool").end_compound();
    };
    // 140, which the rules test reads as a flower pot, reads as wool here; data 0 makes it white.
    EXPECT_EQ(state_at(mcedit, 0, 0, 0), "minecraft:white_wool[]");
}

struct ErrorCase {
    std::string name;
    std::function<void(Build&)> change;
    std::string expected;
};

// Each case changes one thing in a 2 x 1 x 1 build with stone at the origin. boundary() reports
// the error before any block is read.
TEST(MCEditReader, MalformedFilesGiveClearErrors) {
    const std::vector<ErrorCase> cases = {
        {"materials", [](Build& b) { b.materials = "Pocket"; },
         "MCEdit: Materials 'Pocket' are not read (only 'Alpha')"},
        {"schematica value",
         [](Build& b) {
             b.extra = [](NbtWriter& doc) {
                 doc.begin_compound("SchematicaMapping")
                     .string_tag("minecraft:stone", "1")
                     .end_compound();
             };
         },
         "MCEdit: 'SchematicaMapping' entry 'minecraft:stone' is not a Short"},
        {"schematica id",
         [](Build& b) {
             // -3 fits a Short but falls outside the id range 0 to 65535.
             b.extra = [](NbtWriter& doc) {
                 doc.begin_compound("SchematicaMapping")
                     .short_tag("minecraft:stone", -3)
                     .end_compound();
             };
         },
         "MCEdit: Name table id -3 of 'minecraft:stone' is outside 0 to 65535"},
        {"block ids key",
         [](Build& b) {
             b.extra = [](NbtWriter& doc) {
                 doc.begin_compound("BlockIDs").string_tag("1a", "minecraft:stone").end_compound();
             };
         },
         "MCEdit: 'BlockIDs' key '1a' is not a number"},
        {"block ids name",
         [](Build& b) {
             b.extra = [](NbtWriter& doc) {
                 // An empty name is refused even though its key is a valid number.
                 doc.begin_compound("BlockIDs").string_tag("7", "").end_compound();
             };
         },
         "MCEdit: Name table entry 7 has no name"},
    };
    for (const ErrorCase& c : cases) {
        Build build;
        build.width = 2;
        build.set(0, 0, 0, 1);
        c.change(build);
        auto stream = stream_of(build.write());
        const auto boundary = stream.boundary();
        ASSERT_FALSE(boundary.has_value()) << c.name;
        EXPECT_EQ(boundary.error(), c.expected) << c.name;
    }
}

// Declared sizes, and the lengths to give Blocks and Data; add is the length of AddBlocks, or
// empty to leave AddBlocks out.
struct SizeCase {
    std::int16_t width, height, length;
    std::size_t blocks, data;
    std::optional<std::size_t> add;
    std::string expected;
};

// Sizes and arrays that do not agree, written by hand with arrays of the given lengths.
TEST(MCEditReader, ArraysMustFitTheBox) {
    // A 2 x 1 x 1 box needs 2 Blocks bytes, 2 Data bytes and (2 + 1) / 2 = 1 AddBlocks byte. 32767
    // cubed is about 3.5 x 10^13 positions, far past 4294967295.
    const std::vector<SizeCase> cases = {
        {2, 1, 1, 0, 2, {}, "MCEdit: 'Blocks' holds 0 bytes where a box of 2 x 1 x 1 needs 2"},
        {2, 1, 1, 2, 3, {}, "MCEdit: 'Data' holds 3 bytes where a box of 2 x 1 x 1 needs 2"},
        {2, 1, 1, 2, 2, 2, "MCEdit: 'AddBlocks' holds 2 bytes where a box of 2 x 1 x 1 needs 1"},
        // A real file declares 1 x 1 x 1 with empty arrays.
        {1, 1, 1, 0, 0, {}, "MCEdit: 'Blocks' holds 0 bytes where a box of 1 x 1 x 1 needs 1"},
        {2, 1, -4, 0, 0, {}, "MCEdit: Negative size -4 in 'Length'"},
        // Nothing is allocated for the box: its sizes are refused first.
        {32767,
         32767,
         32767,
         1,
         1,
         {},
         "MCEdit: Schematic of 32767 x 32767 x 32767 positions is too large (more than "
         "4294967295 positions)"},
    };
    // Written directly rather than through Build, since Build always sizes its arrays from the
    // box.
    for (const auto& [width, height, length, blocks, data, add, expected] : cases) {
        NbtWriter doc;
        doc.begin_compound("Schematic")
            .short_tag("Width", width)
            .short_tag("Height", height)
            .short_tag("Length", length)
            .string_tag("Materials", "Alpha")
            .byte_array("Blocks", std::vector<std::uint8_t>(blocks, 1))
            .byte_array("Data", std::vector<std::uint8_t>(data, 0));
        if (add) doc.byte_array("AddBlocks", std::vector<std::uint8_t>(*add, 0));
        doc.end_compound();
        auto stream = stream_of(doc);
        // Size and array-length errors are reported here, through boundary().
        const auto boundary = stream.boundary();
        ASSERT_FALSE(boundary.has_value()) << expected;
        EXPECT_EQ(boundary.error(), expected);
    }
}

// A tile entity compound at a position with some Int or Byte values.
std::function<void(NbtWriter&)> tile_entity(
    int x, int y, int z, std::vector<std::pair<std::string, int>> ints,
    std::vector<std::pair<std::string, std::string>> strings = {}) {
    // The returned writer adds a TileEntities list of one compound holding Int x, y and z, each
    // named number as an Int, each named string, and an empty Items list.
    return [=](NbtWriter& doc) {
        doc.begin_list("TileEntities", TagKind::Compound, 1).begin_compound();
        doc.int_tag("x", x).int_tag("y", y).int_tag("z", z);
        for (const auto& [name, value] : ints)
            doc.int_tag(name, value);
        for (const auto& [name, value] : strings)
            doc.string_tag(name, value);
        doc.begin_list("Items", TagKind::Compound, 0).end_list().end_compound().end_list();
    };
}

struct RuleCase {
    std::string name;
    Build build;
    std::tuple<int, int, int> at;
    std::string expected;
};

// A Build of the given sizes with no blocks set.
Build sized(std::int16_t w, std::int16_t h, std::int16_t l) {
    Build build;
    build.width = w;
    build.height = h;
    build.length = l;
    return build;
}

// Returns the Build with its extra replaced.
Build with(Build build, std::function<void(NbtWriter&)> extra) {
    build.extra = std::move(extra);
    return build;
}

// The arrays hold the states of the blocks read and no other (a state a rule replaced
// everywhere is gone), and as many blocks.
void expect_arrays_hold_the_blocks(const Build& build) {
    auto reading = stream_of(build.write());
    const auto blocks = reading.read_to_end_into_vec().value();
    std::set<std::string> read;
    for (const Block& block : blocks)
        read.insert(state_text(*block.state));
    // Air leads the expected list whether or not any air position exists.
    std::vector<std::string> expected{"minecraft:air[]"};
    expected.insert(expected.end(), read.begin(), read.end());
    // A second stream is needed, because the first was read to its end.
    auto taking = stream_of(build.write());
    const BlockArrays arrays = taking.take_arrays().value();
    std::vector<std::string> texts;
    for (const BlockStateRef& state : arrays.states())
        texts.push_back(state_text(*state));
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(arrays.count(), blocks.size());
}

// Each rule that 1.12 took from the neighbours or the tile entity, on a small build.
TEST(MCEditReader, NeighbourAndTileEntityRules) {
    // A door facing east, open, with its hinge on the right and powered (upper data 8|1|2).
    const Build door = sized(1, 2, 1).set(0, 0, 0, 64, 4).set(0, 1, 0, 64, 11);
    // A lilac (175:1) with its upper half (175:8).
    const Build plant = sized(1, 2, 1).set(0, 0, 0, 175, 1).set(0, 1, 0, 175, 8);
    // Stairs facing north (data 3) with stairs facing west (data 1) behind and in front.
    const Build outer = sized(2, 1, 2).set(0, 0, 1, 53, 3).set(0, 0, 0, 53, 1);
    // The same two stairs swapped: the north-facing one at z 0 and the west-facing one at z 1.
    // This makes it inner_left instead of outer_left.
    const Build inner = sized(2, 1, 2).set(0, 0, 0, 53, 3).set(0, 0, 1, 53, 1);
    // The middle fence has fences on both x sides, so it joins east and west.
    const Build fences = sized(3, 1, 1).set(0, 0, 0, 85).set(1, 0, 0, 85).set(2, 0, 0, 85);
    // Stone (id 1) east of the fence counts as something to join.
    const Build fence_wall = sized(2, 1, 1).set(0, 0, 0, 85).set(1, 0, 0, 1);
    // A pane (102) beside glass (20) joins it.
    const Build panes = sized(2, 1, 1).set(0, 0, 0, 102).set(1, 0, 0, 20);
    // The box is two high but only the lower row is set, so the middle wall has nothing above it
    // and up stays false.
    const Build walls = sized(3, 2, 1).set(0, 0, 0, 139).set(1, 0, 0, 139).set(2, 0, 0, 139);
    // Wire, wire, then a redstone torch (76, data 5): the middle wire joins both sides.
    const Build wire = sized(3, 1, 1).set(0, 0, 0, 55).set(1, 0, 0, 55).set(2, 0, 0, 76, 5);
    // Wire on a block beside a block with wire on top: it climbs.
    const Build climbing = sized(2, 2, 1).set(0, 0, 0, 55).set(1, 0, 0, 1).set(1, 1, 0, 55);
    // Tripwire (132) with a hook (131, data 1) to its east.
    const Build tripwire = sized(2, 1, 1).set(0, 0, 0, 132).set(1, 0, 0, 131, 1);
    // A chorus plant (199) on end stone (121) joins downward.
    const Build chorus = sized(1, 2, 1).set(0, 0, 0, 121).set(0, 1, 0, 199);
    // Two chests facing north (data 2), side by side along x.
    const Build chests = sized(2, 1, 1).set(0, 0, 0, 54, 2).set(1, 0, 0, 54, 2);
    // Data 0, which the table does not list for chests, faces north as well.
    const Build chests_zero = sized(2, 1, 1).set(0, 0, 0, 54).set(1, 0, 0, 54);
    // Grass (2) under snow (78) reads as snowy.
    const Build snowy = sized(1, 2, 1).set(0, 0, 0, 2).set(0, 1, 0, 78);
    // Bed data 8 is its head part, and the colour 11 from the tile entity gives blue.
    const Build bed =
        with(sized(1, 1, 1).set(0, 0, 0, 26, 8), tile_entity(0, 0, 0, {{"color", 11}}));
    // Banner data 4 gives rotation 4, and Base 4 from the tile entity gives blue.
    const Build banner =
        with(sized(1, 1, 1).set(0, 0, 0, 176, 4), tile_entity(0, 0, 0, {{"Base", 4}}));
    // Skull data 1 gives a standing head whose kind and rotation come from SkullType 4 and Rot 6.
    const Build skull = with(sized(1, 1, 1).set(0, 0, 0, 144, 1),
                             tile_entity(0, 0, 0, {{"SkullType", 4}, {"Rot", 6}}));
    // The pot's content is named by Item and Data: red flower with data 2 is allium.
    const Build pot = with(sized(1, 1, 1).set(0, 0, 0, 140),
                           tile_entity(0, 0, 0, {{"Data", 2}}, {{"Item", "minecraft:red_flower"}}));
    // The note of 17 comes from the tile entity.
    const Build note = with(sized(1, 1, 1).set(0, 0, 0, 25), tile_entity(0, 0, 0, {{"note", 17}}));
    const std::vector<RuleCase> cases = {
        {"door lower",
         door,
         {0, 0, 0},
         "minecraft:oak_door[facing=east, half=lower, hinge=right, open=true, powered=true]"},
        {"door upper",
         door,
         {0, 1, 0},
         "minecraft:oak_door[facing=east, half=upper, hinge=right, open=true, powered=true]"},
        {"double plant", plant, {0, 1, 0}, "minecraft:lilac[half=upper]"},
        {"outer stairs",
         outer,
         {0, 0, 1},
         "minecraft:oak_stairs[facing=north, half=bottom, shape=outer_left, waterlogged=false]"},
        {"inner stairs",
         inner,
         {0, 0, 0},
         "minecraft:oak_stairs[facing=north, half=bottom, shape=inner_left, waterlogged=false]"},
        {"fence between fences",
         fences,
         {1, 0, 0},
         "minecraft:oak_fence[east=true, north=false, south=false, waterlogged=false, west=true]"},
        {"fence to a solid block",
         fence_wall,
         {0, 0, 0},
         "minecraft:oak_fence[east=true, north=false, south=false, waterlogged=false, west=false]"},
        {"pane to glass",
         panes,
         {0, 0, 0},
         "minecraft:glass_pane[east=true, north=false, south=false, waterlogged=false, "
         "west=false]"},
        {"straight wall",
         walls,
         {1, 0, 0},
         "minecraft:cobblestone_wall[east=true, north=false, south=false, up=false, "
         "waterlogged=false, west=true]"},
        {"wire to a torch",
         wire,
         {1, 0, 0},
         "minecraft:redstone_wire[east=side, north=none, power=0, south=none, west=side]"},
        {"wire up a block",
         climbing,
         {0, 0, 0},
         "minecraft:redstone_wire[east=up, north=none, power=0, south=none, west=none]"},
        {"tripwire to a hook",
         tripwire,
         {0, 0, 0},
         "minecraft:tripwire[attached=false, disarmed=false, east=true, north=false, "
         "powered=false, south=false, west=false]"},
        {"chorus on end stone",
         chorus,
         {0, 1, 0},
         "minecraft:chorus_plant[down=true, east=false, north=false, south=false, up=false, "
         "west=false]"},
        {"double chest left",
         chests,
         {0, 0, 0},
         "minecraft:chest[facing=north, type=left, waterlogged=false]"},
        {"double chest right",
         chests,
         {1, 0, 0},
         "minecraft:chest[facing=north, type=right, waterlogged=false]"},
        {"double chest of data 0",
         chests_zero,
         {1, 0, 0},
         "minecraft:chest[facing=north, type=right, waterlogged=false]"},
        {"snowy grass", snowy, {0, 0, 0}, "minecraft:grass_block[snowy=true]"},
        {"bed colour",
         bed,
         {0, 0, 0},
         "minecraft:blue_bed[facing=south, occupied=false, part=head]"},
        {"banner colour", banner, {0, 0, 0}, "minecraft:blue_banner[rotation=4]"},
        {"skull kind", skull, {0, 0, 0}, "minecraft:creeper_head[rotation=6]"},
        {"flower pot", pot, {0, 0, 0}, "minecraft:potted_allium[]"},
        {"note block",
         note,
         {0, 0, 0},
         "minecraft:note_block[instrument=harp, note=17, powered=false]"},
    };
    // Each rule is checked at its position and again through take_arrays, so a state that a rule
    // replaced must not linger in the arrays.
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [x, y, z] = c.at;
        EXPECT_EQ(state_at(c.build, x, y, z), c.expected);
        expect_arrays_hold_the_blocks(c.build);
    }
}

// Read by its key and by detection, the blocks are the same.
TEST(MCEditReader, DetectionReadsTheSameBlocks) {
    // Wool 35:3 and stairs 53:2, read once through MCEditSchematicInputStream and once through
    // detection over formats().
    const NbtWriter doc = sized(2, 1, 1).set(0, 0, 0, 35, 3).set(1, 0, 0, 53, 2).write();
    auto named = stream_of(doc);
    auto detected =
        AnySchematicInputStream::new_from(testing::bytes_source(doc.bytes()), formats());
    const auto a = named.read_to_end_into_vec();
    const auto b = detected->read_to_end_into_vec();
    ASSERT_TRUE(a.has_value() && b.has_value());
    ASSERT_EQ(a->size(), 2u);
    ASSERT_EQ(a->size(), b->size());
    // The pairwise comparison needs both readers to yield the blocks in the same order.
    for (std::size_t i = 0; i < a->size(); ++i) {
        EXPECT_EQ((*a)[i].position, (*b)[i].position);
        EXPECT_EQ(*(*a)[i].state, *(*b)[i].state);
    }
}

}  // namespace
}  // namespace qubra
