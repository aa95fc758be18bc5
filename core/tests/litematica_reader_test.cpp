/*
 * Builds Litematica schematics in memory with NbtWriter and reads them back through
 * LitematicaSchematicInputStream. A TestRegion goes through region() and litematic() into one
 * document, with pack() laying its palette indices out as bit-packed longs. The tests compare
 * block reads, the boundary and take_arrays() against tables worked out by hand, and check the
 * exact error text for malformed and hostile input. Each reading path gets a fresh stream from
 * stream_of(), because one stream is read through once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <functional>
#include <map>
#include <tuple>

#include "common/state_text.hpp"
#include "decoded/block_arrays.hpp"
#include "formats/litematica/litematica_reader.hpp"
#include "support/nbt_writer.hpp"
#include "support/read_all.hpp"
#include "support/sources.hpp"

namespace qubra {
namespace {

using testing::NbtWriter;
using testing::read_all;

using Vec = std::array<std::int32_t, 3>;

// A palette entry: a name and its properties in the order written.
struct PaletteEntry {
    std::string name;
    // When this is empty, palette() writes no Properties compound at all for the entry.
    std::vector<std::pair<std::string, std::string>> properties = {};
};

// Size components may be negative; the region then extends from Position toward lower coordinates,
// as overlapping() shows.
struct TestRegion {
    std::string name;
    Vec position;
    Vec size;
    std::vector<PaletteEntry> palette;
    std::vector<std::uint64_t> indices;  // x fastest, then z, then y
};

// Gives the smallest width whose 2^bits reaches the palette size, and never less than 2: 3 entries
// give 2, 17 give 5 (16 < 17), and a million give 20 (2^20 = 1,048,576).
unsigned bits_for(std::size_t palette_size) {
    unsigned bits = 2;
    while ((std::uint64_t{1} << bits) < palette_size)
        ++bits;
    return bits;
}

// Packs numbers as Litematica does: LSB first, crossing word boundaries.
std::vector<std::int64_t> pack(const std::vector<std::uint64_t>& values, unsigned bits) {
    // The word count rounds up, so 12 values of 5 bits (60 bits) fit in one word. With 5 bits,
    // entry 12 would take bits 60 to 64, and its top bit would go to bit 0 of word 1.
    std::vector<std::uint64_t> words((values.size() * bits + 63) / 64, 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        for (unsigned b = 0; b < bits; ++b) {
            if (((values[i] >> b) & 1) == 0) continue;
            const std::size_t bit = i * bits + b;
            words[bit / 64] |= std::uint64_t{1} << (bit % 64);
        }
    }
    // Each unsigned word is converted to a signed long for long_array, and the bit pattern stays
    // the same.
    return {words.begin(), words.end()};
}

// Position and Size are both written as a compound of three int tags named x, y and z.
NbtWriter& vec(NbtWriter& doc, std::string_view name, const Vec& v) {
    return doc.begin_compound(name)
        .int_tag("x", v[0])
        .int_tag("y", v[1])
        .int_tag("z", v[2])
        .end_compound();
}

// Properties goes before Name in each entry, with its keys in the order given, so the reader meets
// them unsorted.
NbtWriter& palette(NbtWriter& doc, const std::vector<PaletteEntry>& entries) {
    doc.begin_list("BlockStatePalette", TagKind::Compound,
                   static_cast<std::int32_t>(entries.size()));
    for (const PaletteEntry& entry : entries) {
        doc.begin_compound();
        if (!entry.properties.empty()) {
            doc.begin_compound("Properties");
            for (const auto& [key, value] : entry.properties)
                doc.string_tag(key, value);
            doc.end_compound();
        }
        doc.string_tag("Name", entry.name).end_compound();
    }
    return doc.end_list();
}

// A region as the mod writes it, entities and ticks included.
NbtWriter& region(NbtWriter& doc, const TestRegion& input) {
    doc.begin_compound(input.name);
    // Entities, TileEntities and PendingBlockTicks are written next to the block data, so the
    // reader also passes over tags it does not turn into blocks.
    doc.begin_list("Entities", TagKind::Compound, 1)
        .begin_compound()
        .string_tag("id", "minecraft:pig")
        .end_compound()
        .end_list();
    vec(doc, "Position", input.position);
    vec(doc, "Size", input.size);
    palette(doc, input.palette);
    doc.begin_list("TileEntities", TagKind::Compound, 0).end_list();
    doc.begin_list("PendingBlockTicks", TagKind::Compound, 0).end_list();
    // The bit width comes from the palette size, so 17 entries pack at 5 bits and 3 entries at 2.
    doc.long_array("BlockStates", pack(input.indices, bits_for(input.palette.size())));
    return doc.end_compound();
}

// Each region's name becomes its key inside Regions, and regions are written in the order given,
// so a repeated name gives a repeated key.
NbtWriter litematic(const std::vector<TestRegion>& regions, std::int32_t version = 6) {
    NbtWriter doc;
    doc.begin_compound().int_tag("MinecraftDataVersion", 3120).int_tag("Version", version);
    doc.begin_compound("Metadata")
        .string_tag("Name", "test")
        .int_array("PreviewImageData", {1, 2})
        .end_compound();
    doc.begin_compound("Regions");
    for (const TestRegion& input : regions)
        region(doc, input);
    doc.end_compound();
    return doc.end_compound();
}

LitematicaSchematicInputStream stream_of(const NbtWriter& doc) {
    return LitematicaSchematicInputStream(testing::bytes_source(doc.bytes()));
}

// Entry i is named minecraft:b<i>, so a tested index can be turned straight into the expected
// name.
std::vector<PaletteEntry> numbered_palette(std::size_t size) {
    std::vector<PaletteEntry> entries{{"minecraft:air"}};
    for (std::size_t i = 1; i < size; ++i)
        entries.push_back({"minecraft:b" + std::to_string(i)});
    return entries;
}

// Two overlapping regions: "first" with 17 states (5 bits, so that entries cross words) at
// 0..2 x 0..1 x 0..1, "second" with negative sizes from (3, 1, 2) over 1..3 x 0..1 x 1..2.
std::vector<TestRegion> overlapping() {
    // Size 3 x 2 x 2 gives 12 positions. The order of the indices is x fastest, then z, then y.
    TestRegion first{"first", {0, 0, 0}, {3, 2, 2}, numbered_palette(17), {}};
    for (std::uint64_t i = 0; i < 12; ++i)
        first.indices.push_back(i % 3 == 0 ? 0 : 16 - i);  // every third air
    TestRegion second{"second",
                      {3, 1, 2},
                      {-3, -2, -2},
                      {{"minecraft:air"},
                       {"minecraft:stairs", {{"half", "top"}, {"facing", "north"}}},
                       {"minecraft:glass"}},
                      {}};
    // Every i with i % 4 == 1 is air. Other even i pick stairs (1) and odd i (3, 7, 11) pick glass
    // (2).
    for (std::uint64_t i = 0; i < 12; ++i)
        second.indices.push_back(i % 4 == 1 ? 0 : i % 2 + 1);
    return {first, second};
}

TEST(LitematicaReader, OverlappingRegionsBlockByBlock) {
    // Expected blocks worked out by hand from the indices above: the index of local (x, y, z)
    // is (y * size_z + z) * size_x + x; the second region starts at its minimum corner (1, 0, 1).
    std::map<std::tuple<int, int, int>, std::string> expected;
    const auto first = overlapping()[0];
    for (int y = 0; y < 2; ++y)
        for (int z = 0; z < 2; ++z)
            for (int x = 0; x < 3; ++x) {
                // Local (x, y, z) maps to (y * 2 + z) * 3 + x for size 3 x 2 x 2.
                const std::uint64_t index =
                    first.indices[static_cast<std::size_t>((y * 2 + z) * 3 + x)];
                // Air produces no block, so air positions stay out of the expected map.
                if (index != 0) expected[{x, y, z}] = "minecraft:b" + std::to_string(index);
            }
    const auto second = overlapping()[1];
    for (int y = 0; y < 2; ++y)
        for (int z = 0; z < 2; ++z)
            for (int x = 0; x < 3; ++x) {
                const std::uint64_t index =
                    second.indices[static_cast<std::size_t>((y * 2 + z) * 3 + x)];
                // Writing after the first region makes the second region's block replace the first
                // one's wherever both place a block.
                if (index != 0) expected[{1 + x, y, 1 + z}] = second.palette[index].name;
            }
    // Spot checks of the rule: the second region's block wins at (1, 0, 1), its air does not
    // clear the first region's block at (2, 0, 1).
    ASSERT_EQ(expected[std::make_tuple(1, 0, 1)], "minecraft:stairs");
    // At (2, 0, 1) the first region's local index is 5, which gives 16 - 5 = 11. The second
    // region's local (1, 0, 0) has index 1, and 1 % 4 == 1 makes it air.
    ASSERT_EQ(expected[std::make_tuple(2, 0, 1)], "minecraft:b11");

    const NbtWriter doc = litematic(overlapping());
    // The result must not depend on the bulk passed to read_all, from one block at a time to far
    // more than the 24 positions.
    for (const std::size_t bulk : {std::size_t{1}, std::size_t{5}, std::size_t{4096}}) {
        auto stream = stream_of(doc);
        const auto boundary = stream.boundary();
        ASSERT_TRUE(boundary.has_value()) << boundary.error();
        // The boundary is the minimum corner followed by the extents of the union: x 0..3 is 4
        // wide, y 0..1 is 2, and z 0..2 is 3.
        EXPECT_EQ(**boundary, Boundary(0, 0, 0, 4, 2, 3));
        const auto seen = read_all(stream, bulk);
        std::vector<std::pair<BlockPosition, std::string>> want;
        for (const auto& [position, name] : expected)  // the map's order is x, then y, then z
            want.emplace_back(
                BlockPosition{std::get<0>(position), std::get<1>(position), std::get<2>(position)},
                name);
        EXPECT_EQ(seen, want) << "bulk " << bulk;
    }
}

TEST(LitematicaReader, PropertiesAreSortedByKey) {
    auto stream = stream_of(litematic(overlapping()));
    const auto blocks = stream.read_to_end_into_vec().value();
    const auto stairs = std::ranges::find_if(
        blocks, [](const Block& b) { return b.state->name() == "minecraft:stairs"; });
    ASSERT_NE(stairs, blocks.end());
    // The properties were written as half then facing, and the text lists them as facing then
    // half.
    EXPECT_EQ(state_text(*stairs->state), "minecraft:stairs[facing=north, half=top]");
}

// The same blocks as arrays, placed in every axis order, and read through both storages: a
// box the regions fill, and one they leave almost empty.
TEST(LitematicaReader, ArraysAgreeWithTheBlocks) {
    // The extra one-block region at x = 5000 stretches the box to 5001 wide while adding a single
    // block, so most of the grid stays empty.
    auto far = overlapping();
    far.push_back(
        {"far", {5000, 0, 0}, {1, 1, 1}, {{"minecraft:air"}, {"minecraft:gold_block"}}, {1}});
    for (const auto& regions : {overlapping(), far}) {
        auto reading = stream_of(litematic(regions));
        const auto blocks = reading.read_to_end_into_vec().value();
        auto taking = stream_of(litematic(regions));
        const BlockArrays arrays = taking.take_arrays().value();
        EXPECT_EQ(arrays.count(), blocks.size());
        const Boundary box = arrays.box();
        std::vector<std::uint32_t> grid(box.volume());
        arrays.fill_grid(AxisOrder::XYZ, grid.data());
        std::size_t solid = 0;
        for (const Block& block : blocks) {
            // This matches the XYZ fill: x varies slowest and z fastest, that is ((x - min_x) *
            // d_y + (y - min_y)) * d_z + (z - min_z).
            const std::uint64_t index = (std::uint64_t(block.position.x - box.min_x) * box.d_y +
                                         std::uint64_t(block.position.y - box.min_y)) *
                                            box.d_z +
                                        std::uint64_t(block.position.z - box.min_z);
            // A grid cell holds an index into arrays.states(), so the two readings must agree on
            // the state of every block.
            EXPECT_EQ(state_text(*arrays.states()[grid[index]]), state_text(*block.state));
        }
        for (const std::uint32_t value : grid)
            solid += value != 0;
        // A nonzero cell must stand for a block that was read. Value 0 appears only where nothing
        // was placed, and state 0 is air in these cases.
        EXPECT_EQ(solid, blocks.size());
    }
}

// The states and count of the arrays are those of the blocks read, as the decoder counts them,
// whether the regions lie apart, touch, or overlap so that a block replaces another.
TEST(LitematicaReader, ArraysHoldTheStatesOfTheBlocksRead) {
    // The unused entry is never referenced by any index, and no expected state list includes it.
    const std::vector<PaletteEntry> gold = {
        {"minecraft:air"}, {"minecraft:gold_block"}, {"minecraft:stone"}, {"minecraft:unused"}};
    const std::vector<PaletteEntry> stone = {{"minecraft:air"}, {"minecraft:stone"}};
    struct Case {
        const char* name;
        std::vector<TestRegion> regions;
        std::vector<std::string> states;
        std::uint64_t count;
    };
    // In "covered", b's stone replaces a's gold at (0, 0, 0), so gold_block drops out of the
    // states. In "covered by air", b's air leaves the gold in place. In "touching", a's second
    // index is air, so only 2 blocks remain. Every state list starts with air.
    const Case cases[] = {
        {"apart",
         {{"a", {0, 0, 0}, {2, 1, 1}, gold, {1, 2}}, {"b", {3, 0, 0}, {1, 1, 1}, stone, {1}}},
         {"minecraft:air[]", "minecraft:gold_block[]", "minecraft:stone[]"},
         3},
        {"touching",
         {{"a", {0, 0, 0}, {2, 1, 1}, gold, {1, 0}}, {"b", {2, 0, 0}, {1, 1, 1}, stone, {1}}},
         {"minecraft:air[]", "minecraft:gold_block[]", "minecraft:stone[]"},
         2},
        {"covered",
         {{"a", {0, 0, 0}, {2, 1, 1}, gold, {1, 2}}, {"b", {0, 0, 0}, {1, 1, 1}, stone, {1}}},
         {"minecraft:air[]", "minecraft:stone[]"},
         2},
        {"covered by air",
         {{"a", {0, 0, 0}, {2, 1, 1}, gold, {1, 2}}, {"b", {0, 0, 0}, {1, 1, 1}, stone, {0}}},
         {"minecraft:air[]", "minecraft:gold_block[]", "minecraft:stone[]"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reading = stream_of(litematic(c.regions));
        EXPECT_EQ(reading.read_to_end_into_vec().value().size(), c.count);
        auto taking = stream_of(litematic(c.regions));
        const BlockArrays arrays = taking.take_arrays().value();
        std::vector<std::string> texts;
        for (const BlockStateRef& state : arrays.states())
            texts.push_back(state_text(*state));
        EXPECT_EQ(texts, c.states);
        EXPECT_EQ(arrays.count(), c.count);
    }
}

// Versions 4 to 7 are all accepted; the error cases below show that 3 and 8 are refused.
TEST(LitematicaReader, EveryVersionFrom4To7) {
    for (const std::int32_t version : {4, 5, 6, 7}) {
        auto stream = stream_of(litematic(overlapping(), version));
        EXPECT_TRUE(stream.boundary().has_value()) << version;
    }
}

TEST(LitematicaReader, NoRegionsNoBoundaryNoBlocks) {
    auto stream = stream_of(litematic({}));
    const auto boundary = stream.boundary();
    ASSERT_TRUE(boundary.has_value()) << boundary.error();
    // With no regions the boundary call succeeds but carries no box, and reading yields no blocks.
    EXPECT_FALSE(boundary->has_value());
    EXPECT_TRUE(read_all(stream).empty());
}

// Of two regions with one name the later counts, at its own place in the order.
TEST(LitematicaReader, ARepeatedRegionNameKeepsTheLaterRegion) {
    // All three regions sit at (0, 0, 0). The second "a" comes after "b", so its glass replaces
    // the dirt, and the first "a"'s stone never appears.
    const std::vector<TestRegion> regions = {
        {"a", {0, 0, 0}, {1, 1, 1}, {{"minecraft:air"}, {"minecraft:stone"}}, {1}},
        {"b", {0, 0, 0}, {1, 1, 1}, {{"minecraft:air"}, {"minecraft:dirt"}}, {1}},
        {"a", {0, 0, 0}, {1, 1, 1}, {{"minecraft:air"}, {"minecraft:glass"}}, {1}},
    };
    auto stream = stream_of(litematic(regions));
    EXPECT_EQ(read_all(stream), (testing::Seen{{{0, 0, 0}, "minecraft:glass"}}));
}

struct ErrorCase {
    const char* what;
    NbtWriter doc;
    std::string error;
};

// Writes a minimal root holding only Version (5 unless given), then a Regions compound with the
// single region "R 1", whose content comes from body.
NbtWriter with_region(const std::function<void(NbtWriter&)>& body, std::int32_t version = 5) {
    NbtWriter doc;
    doc.begin_compound()
        .int_tag("Version", version)
        .begin_compound("Regions")
        .begin_compound("R 1");
    body(doc);
    return doc.end_compound().end_compound().end_compound();
}

// Two entries pack at 2 bits, so the long {1} is a stone block at the first position.
const std::vector<PaletteEntry> kTwo = {{"minecraft:air"}, {"minecraft:stone"}};

// A well-formed region but for what `change` does to it.
NbtWriter region_with(std::function<void(NbtWriter&)> position,
                      std::function<void(NbtWriter&)> size,
                      std::function<void(NbtWriter&)> states_palette) {
    // Position, Size and then the palette with its states are written in this order, each by the
    // function the caller passes.
    return with_region([&](NbtWriter& doc) {
        position(doc);
        size(doc);
        states_palette(doc);
    });
}

std::function<void(NbtWriter&)> at(Vec v, std::string_view name = "Position") {
    return [v, name](NbtWriter& doc) { vec(doc, name, v); };
}

// The states are written as raw longs and not passed through pack(), so a case can supply too few
// or malformed words.
std::function<void(NbtWriter&)> blocks(std::vector<PaletteEntry> entries,
                                       std::vector<std::int64_t> states) {
    return [entries, states](NbtWriter& doc) {
        palette(doc, entries);
        doc.long_array("BlockStates", states);
    };
}

TEST(LitematicaReader, ErrorsAreExactAndFinal) {
    const auto fine = blocks(kTwo, {1});
    // A 1 x 1 x 1 size goes with fine, so a case stays well-formed except for the one part it
    // tests.
    const auto one = at({1, 1, 1}, "Size");
    const auto origin = at({0, 0, 0});
    std::vector<ErrorCase> cases = {
        {"root not a compound", NbtWriter().int_tag("", 1),
         "Litematica: Root tag is not a Compound"},
        {"no version",
         NbtWriter().begin_compound().begin_compound("Regions").end_compound().end_compound(),
         "Litematica: Missing or invalid 'Version' tag"},
        {"version as a string",
         NbtWriter().begin_compound().string_tag("Version", "6").end_compound(),
         "Litematica: Missing or invalid 'Version' tag"},
        {"version 3", with_region([](NbtWriter&) {}, 3),
         "Litematica: Unsupported version 3 (versions 4 to 7 are read)"},
        {"version 8", with_region([](NbtWriter&) {}, 8),
         "Litematica: Unsupported version 8 (versions 4 to 7 are read)"},
        {"no regions", NbtWriter().begin_compound().int_tag("Version", 6).end_compound(),
         "Litematica: Missing or invalid 'Regions' tag"},
        {"regions as a list",
         NbtWriter()
             .begin_compound()
             .int_tag("Version", 6)
             .begin_list("Regions", TagKind::Compound, 0)
             .end_list()
             .end_compound(),
         "Litematica: Missing or invalid 'Regions' tag"},
        {"region not a compound",
         NbtWriter()
             .begin_compound()
             .int_tag("Version", 6)
             .begin_compound("Regions")
             .int_tag("R 1", 1)
             .end_compound()
             .end_compound(),
         "Litematica: Region 'R 1': Not a Compound"},
        {"no position", region_with([](NbtWriter&) {}, one, fine),
         "Litematica: Region 'R 1': Missing or invalid 'Position' tag"},
        {"position with a short",
         region_with(
             [](NbtWriter& doc) {
                 // Here y is a short tag, and a Position with any non-int component is refused.
                 doc.begin_compound("Position")
                     .int_tag("x", 0)
                     .short_tag("y", 0)
                     .int_tag("z", 0)
                     .end_compound();
             },
             one, fine),
         "Litematica: Region 'R 1': Missing or invalid 'Position' tag"},
        {"size as a list",
         region_with(
             origin, [](NbtWriter& doc) { doc.int_list("Size", {1, 1, 1}); }, fine),
         "Litematica: Region 'R 1': Missing or invalid 'Size' tag"},
        {"no palette",
         region_with(origin, one, [](NbtWriter& doc) { doc.long_array("BlockStates", {1}); }),
         "Litematica: Region 'R 1': Missing or invalid 'BlockStatePalette' tag"},
        {"empty palette",
         region_with(origin, one,
                     [](NbtWriter& doc) {
                         // A list with element type End and no elements gives the empty palette
                         // case.
                         doc.begin_list("BlockStatePalette", TagKind::End, 0)
                             .end_list()
                             .long_array("BlockStates", {0});
                     }),
         "Litematica: Region 'R 1': 'BlockStatePalette' is empty"},
        {"entry without a name",
         region_with(origin, one,
                     [](NbtWriter& doc) {
                         // The key is lowercase "name", so the entry has no "Name" string.
                         doc.begin_list("BlockStatePalette", TagKind::Compound, 1)
                             .begin_compound()
                             .string_tag("name", "minecraft:air")
                             .end_compound()
                             .end_list();
                         doc.long_array("BlockStates", {0});
                     }),
         "Litematica: Region 'R 1': Palette entry 0: No 'Name' String"},
        {"entry not a compound",
         region_with(origin, one,
                     [](NbtWriter& doc) {
                         // The palette is a list of strings, not of compounds.
                         doc.begin_list("BlockStatePalette", TagKind::String, 1)
                             .string_tag("", "minecraft:air")
                             .end_list();
                         doc.long_array("BlockStates", {0});
                     }),
         "Litematica: Region 'R 1': Palette entry 0: Not a Compound"},
        {"name that does not parse",
         region_with(origin, one, blocks({{"minecraft:air"}, {"minecraft:stone]"}}, {1})),
         "Litematica: Region 'R 1': Palette entry 1: Malformed BlockState string: missing '['"},
        {"empty name", region_with(origin, one, blocks({{"minecraft:air"}, {" "}}, {1})),
         "Litematica: Region 'R 1': Palette entry 1: Malformed BlockState string: empty input"},
        {"properties not a compound",
         region_with(origin, one,
                     [](NbtWriter& doc) {
                         // Properties is given as a string here, not as a compound.
                         doc.begin_list("BlockStatePalette", TagKind::Compound, 1)
                             .begin_compound()
                             .string_tag("Name", "minecraft:stone")
                             .string_tag("Properties", "a=b")
                             .end_compound()
                             .end_list();
                         doc.long_array("BlockStates", {0});
                     }),
         "Litematica: Region 'R 1': Palette entry 0: 'Properties' is not a Compound"},
        {"property not a string",
         region_with(origin, one,
                     [](NbtWriter& doc) {
                         // The property value is a byte tag, not a string.
                         doc.begin_list("BlockStatePalette", TagKind::Compound, 1)
                             .begin_compound()
                             .string_tag("Name", "minecraft:stone")
                             .begin_compound("Properties")
                             .byte_tag("lit", 1)
                             .end_compound()
                             .end_compound()
                             .end_list();
                         doc.long_array("BlockStates", {0});
                     }),
         "Litematica: Region 'R 1': Palette entry 0: Property 'lit' is not a String"},
        {"no block states", region_with(origin, one, [](NbtWriter& doc) { palette(doc, kTwo); }),
         "Litematica: Region 'R 1': Missing or invalid 'BlockStates' tag"},
        {"block states as ints",
         region_with(origin, one,
                     [](NbtWriter& doc) { palette(doc, kTwo).int_array("BlockStates", {1, 0}); }),
         "Litematica: Region 'R 1': Missing or invalid 'BlockStates' tag"},
        {"short block states", region_with(origin, at({4, 4, -3}, "Size"), blocks(kTwo, {0})),
         "Litematica: Region 'R 1': 'BlockStates' holds 1 longs, the region needs 2"},
        {"index outside the palette",
         region_with(
             origin, at({2, 1, 1}, "Size"),
             blocks({{"minecraft:air"}, {"minecraft:stone"}, {"minecraft:dirt"}}, pack({2, 3}, 2))),
         "Litematica: Region 'R 1': Block state index 3 is outside the palette of 3 entries"},
        {"more than 2^32 positions", region_with(origin, at({65536, -65536, 1}, "Size"), fine),
         "Litematica: Region 'R 1': Size 65536 x -65536 x 1 is more than 4294967295 positions"},
        {"past the largest coordinate",
         region_with(at({INT32_MAX, 0, 0}), at({2, 1, 1}, "Size"), fine),
         "Litematica: Region 'R 1': Size 2 x 1 x 1 at 2147483647, 0, 0 leaves 32-bit coordinates"},
        {"past the smallest coordinate",
         region_with(at({0, INT32_MIN, 0}), at({1, -2, 1}, "Size"), fine),
         "Litematica: Region 'R 1': Size 1 x -2 x 1 at 0, -2147483648, 0 leaves 32-bit "
         "coordinates"},
        {"truncated", NbtWriter().begin_compound().int_tag("Version", 6),
         "Litematica: Failed to read NBT data: NBT: unexpected end of input at byte 17"},
    };
    // Every error must be final. The same text comes from boundary(), from a later read_next on
    // the same stream, and from take_arrays on a fresh stream.
    for (const ErrorCase& c : cases) {
        auto stream = stream_of(c.doc);
        const auto boundary = stream.boundary();
        ASSERT_FALSE(boundary.has_value()) << c.what;
        EXPECT_EQ(boundary.error(), c.error) << c.what;
        // This read comes after boundary() has already failed, so it must report the same error
        // again and not try to continue.
        const auto next = stream.read_next(10);
        ASSERT_FALSE(next.has_value()) << c.what;
        EXPECT_EQ(next.error(), c.error) << c.what;
        auto taking = stream_of(c.doc);
        const auto arrays = taking.take_arrays();
        ASSERT_FALSE(arrays.has_value()) << c.what;
        EXPECT_EQ(arrays.error(), c.error) << c.what;
    }
}

// Hostile inputs end in a clear error or the right result without allocating what the input
// only declares (a wall-clock limit here would only measure how busy the machine is).
TEST(LitematicaReader, HostileInputs) {
    // Each region is one position with index 1 (stone) by default, so its only block sits at the
    // region's minimum corner.
    const auto tiny = [](const char* name, Vec position, Vec size, std::uint64_t index = 1) {
        return TestRegion{name, position, size, {{"minecraft:air"}, {"minecraft:stone"}}, {index}};
    };
    struct Case {
        const char* what;
        NbtWriter doc;
        // For example, "0,0,0 minecraft:stone;" stands for one stone block at the origin.
        std::string outcome;  // the error, or the blocks as "x,y,z name;" pieces
    };
    // A million entries need 20 bits per index.
    std::vector<PaletteEntry> million = numbered_palette(1'000'000);
    // The first case declares 65535 x 65535 = 4294836225 positions at 2 bits, which is 8589672450
    // bits, rounded up to 134213633 longs. The second case declares 2^31 positions at 2 bits,
    // which is 2^32 bits or 67108864 longs. In both cases the error comes from comparing with the
    // 3 or 1 longs actually present.
    std::vector<Case> cases = {
        {"huge declared size, short array",
         region_with(at({0, 0, 0}), at({65535, 65535, 1}, "Size"), blocks(kTwo, {1, 2, 3})),
         "Litematica: Region 'R 1': 'BlockStates' holds 3 longs, the region needs 134213633"},
        {"a negative size of 2^31",
         region_with(at({0, 0, 0}), at({INT32_MIN, 1, 1}, "Size"), blocks(kTwo, {1})),
         "Litematica: Region 'R 1': 'BlockStates' holds 1 longs, the region needs 67108864"},
        {"negative sizes at both edges",
         litematic({tiny("low", {INT32_MIN, 0, 0}, {-1, 1, 1}),
                    tiny("high", {INT32_MAX, 0, 0}, {-1, 1, 1})}),
         "Litematica: Regions enclose 4294967296 x 1 x 1 positions, more than 4294967295"},
        {"the lowest corner", litematic({tiny("low", {INT32_MIN, 1, INT32_MIN}, {-1, -2, -1})}),
         "-2147483648,0,-2147483648 minecraft:stone;"},
        {"regions 30 million apart",
         litematic({tiny("west", {-15'000'000, 0, 0}, {1, 1, 1}),
                    tiny("east", {15'000'000, 99, 0}, {1, 1, 1})}),
         "-15000000,0,0 minecraft:stone;15000000,99,0 minecraft:stone;"},
        {"a palette of a million entries",
         litematic({{"big", {0, 0, 0}, {3, 1, 1}, million, {999'999, 0, 524'288}}}),
         "0,0,0 minecraft:b999999;2,0,0 minecraft:b524288;"},
        {"an index past a million entries",
         litematic({{"big", {0, 0, 0}, {1, 1, 1}, million, {(1 << 20) - 1}}}),
         "Litematica: Region 'big': Block state index 1048575 is outside the palette of 1000000 "
         "entries"},
    };
    // The two edge regions at INT32_MIN and INT32_MAX span 2^32 x positions, one past the limit.
    // West and east span 30,000,001 x 100 x 1 positions, which stays under it. The index 2^20 - 1
    // fits in 20 bits but lies past the million entries.
    for (const Case& c : cases) {
        auto stream = stream_of(c.doc);
        std::string outcome;
        auto blocks = stream.read_to_end_into_vec();
        if (!blocks) {
            outcome = blocks.error();
        } else {
            // Blocks are joined in the order read, so the expected strings also pin down the
            // order.
            for (const Block& block : *blocks) {
                outcome += std::to_string(block.position.x) + "," +
                           std::to_string(block.position.y) + "," +
                           std::to_string(block.position.z) + " " + block.state->name() + ";";
            }
        }
        EXPECT_EQ(outcome, c.outcome) << c.what;
    }
}

}  // namespace
}  // namespace qubra
