// The Litematica writer: hand-built contents and corpus files, written and read back.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>

#include "formats/format_table.hpp"
#include "formats/litematica/litematica_writer.hpp"
#include "support/contents_builder.hpp"
#include "support/contents_view.hpp"

namespace qubra {
namespace {

using testing::compound;
using testing::contents_of;
using testing::patterned_contents;
using testing::string_value;

// Its minimum corner is (5, -2, 7) and it spans 4 x 5 x 6, so its maximum corner is (8, 2, 12) and
// it holds 120 positions, the TotalVolume the metadata test expects.
const Boundary kBox(5, -2, 7, 4, 5, 6);  // away from the origin, no two sides alike

// Wraps a signed byte as a Byte tag, with the value given as std::int64_t.
NbtValue byte_value(std::int8_t value) {
    return NbtValue{TagKind::Byte, std::int64_t{value}};
}

// Options with only the file version set and everything else as WriteOptions defaults it; the
// tests pass 6 or 7.
WriteOptions version(std::int64_t value) {
    WriteOptions options;
    options.version = value;
    return options;
}

// Block entities on two opposite corners; entities inside the box and outside it.
SchematicContents with_parts(SchematicContents contents) {
    // The chest sits on the box's minimum corner and the second on its maximum corner (8, 2, 12).
    // The second has an empty id, and the metadata test expects its tile entity to be written with
    // no id entry at all.
    contents.block_entities = {
        {{5, -2, 7}, "minecraft:chest", compound({{"CustomName", string_value("Box")}})},
        {{8, 2, 12}, "", compound({{"Color", string_value("red")}})},
    };
    // The armor stand lies inside the box. The item frame at x 4.5 lies half a block west of the
    // box's minimum x of 5, so it is written at x -0.5 from the corner.
    contents.entities = {
        {{5.5, -1.25, 9.75}, "minecraft:armor_stand", compound({{"Invisible", byte_value(1)}})},
        {{4.5, -2.0, 7.0}, "minecraft:item_frame", compound({{"Facing", byte_value(3)}})},
    };
    return contents;
}

// Writes through the format table under the key LITEMATICA. A failure is recorded with its message
// and a default WrittenFile is returned, so the calling test goes on and its later expectations
// report what differs.
WrittenFile written(const SchematicContents& contents, const WriteOptions& options = {}) {
    auto file = write_schematic(contents, "LITEMATICA", options);
    EXPECT_TRUE(file) << file.error();
    return file ? std::move(*file) : WrittenFile{};
}

// `count` states of which the `air_at`th is air (none when past the end).
std::vector<std::string> states(std::size_t count, std::size_t air_at) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i)
        names.push_back(i == air_at ? "minecraft:air" : "minecraft:block_" + std::to_string(i));
    return names;
}

// The entry must exist and be a compound, because the result of find is dereferenced as it is.
// list and integer below take the same precondition for a list and for any integer tag.
const NbtCompound& entry(const NbtCompound& parent, std::string_view name) {
    return parent.find(name, TagKind::Compound)->compound();
}

const std::vector<NbtValue>& list(const NbtCompound& parent, std::string_view name) {
    return std::get<NbtList>(parent.find(name, TagKind::List)->value).items;
}

std::int64_t integer(const NbtCompound& parent, std::string_view name) {
    return parent.find(name)->integer();
}

// Palettes of every kind of index width, air anywhere or nowhere; Litematica's palette is air
// and then the others, so these give 2, 2, 2, 5 and 6 bits an index (5 and 6 spanning words).
struct PaletteCase {
    std::string name;
    std::vector<std::string> palette;
    // The bits per index expected in BlockStates, for the palette with air moved or added to the
    // front. 3 or 4 entries take 2 bits; 18 entries need 5 bits since 16 < 18 <= 32, and 41
    // entries need 6 since 32 < 41 <= 64.
    unsigned bits;
};
const std::vector<PaletteCase> kPalettes = {
    {"air first",
     {"minecraft:air", "minecraft:stone", "minecraft:oak_stairs[facing=north,half=top]"},
     2},
    {"air between, cave air too",
     {"minecraft:stone", "minecraft:air", "minecraft:cave_air", "minecraft:glass"},
     2},
    {"no air", {"minecraft:stone", "minecraft:dirt", "minecraft:glass"}, 2},
    {"17 states and air last", states(18, 17), 5},
    {"40 states and air first", states(41, 0), 6},
};

TEST(LitematicaWriter, ContentsReadBackAlike) {
    // Both writable versions are run over every palette, and the same contents, with block
    // entities and entities from with_parts, must come back unchanged each time.
    for (const std::int64_t written_version : {6, 7}) {
        for (const auto& [name, palette, bits] : kPalettes) {
            SCOPED_TRACE(name + ", version " + std::to_string(written_version));
            const SchematicContents contents = with_parts(patterned_contents(kBox, palette));
            const WrittenFile file = written(contents, version(written_version));
            // Nothing is reported lost for either version at the data version these contents
            // carry, which reads back below as kDefaultDataVersion.
            EXPECT_TRUE(file.losses.empty());
            const SchematicContents back = contents_of(file.bytes, "LITEMATICA");
            EXPECT_EQ(back.box, kBox);
            EXPECT_EQ(testing::placed_blocks(back), testing::placed_blocks(contents));
            EXPECT_EQ(testing::placed_block_entities(back),
                      testing::placed_block_entities(contents));
            EXPECT_EQ(testing::placed_entities(back), testing::placed_entities(contents));
            EXPECT_EQ(back.metadata.version, written_version);
            EXPECT_EQ(back.metadata.data_version, kDefaultDataVersion);

            // The read-back checks above do not show the layout, so the raw root is opened. The
            // lone region is named Unnamed when the metadata names none.
            const NbtCompound root = testing::written_root(file.bytes);
            const NbtCompound& region = entry(entry(root, "Regions"), "Unnamed");
            const auto& states = list(region, "BlockStatePalette");
            // Air is palette entry 0 whether the source palette had it first, in the middle, last
            // or not at all.
            EXPECT_EQ(std::get<std::string>(states[0].compound().find("Name")->value),
                      "minecraft:air");
            const auto& words = std::get<std::vector<std::int64_t>>(
                region.find("BlockStates", TagKind::LongArray)->value);
            // BlockStates packs bits-wide indices end to end, so its length is the total bits
            // rounded up to whole 64-bit words. 120 positions at 5 bits are 600 bits, and (600 +
            // 63) / 64 = 10 words; at 6 bits, 720 bits give 12 words.
            EXPECT_EQ(words.size(), (kBox.volume() * bits + 63) / 64);
        }
    }
}

// The root, the metadata and the region as Litematica writes them.
TEST(LitematicaWriter, WritesWhatLitematicaWrites) {
    SchematicContents contents =
        with_parts(patterned_contents(kBox, {"minecraft:air", "minecraft:stone"}));
    // A data version above the one version 6 is for, so the file is written as version 7 and the
    // value must land in MinecraftDataVersion.
    contents.metadata.data_version = 3953;
    const NbtCompound root = testing::written_root(written(contents, version(7)).bytes);
    EXPECT_EQ(integer(root, "Version"), 7);
    // SubVersion is 1 here, and also in KeepsItsOwnEntries, which writes with the default options.
    EXPECT_EQ(integer(root, "SubVersion"), 1);
    EXPECT_EQ(integer(root, "MinecraftDataVersion"), 3953);
    const NbtCompound& metadata = entry(root, "Metadata");
    EXPECT_EQ(integer(metadata, "RegionCount"), 1);
    // TotalVolume is the region's 4 x 5 x 6 = 120 positions with air included, while TotalBlocks
    // counts only the non-air ones.
    EXPECT_EQ(integer(metadata, "TotalVolume"), 120);
    EXPECT_EQ(integer(metadata, "TotalBlocks"), 60);  // every second position is stone
    const NbtCompound& enclosing = entry(metadata, "EnclosingSize");
    // EnclosingSize is the box's size, which here equals the one region's size.
    EXPECT_EQ(integer(enclosing, "x"), 4);
    EXPECT_EQ(integer(enclosing, "y"), 5);
    EXPECT_EQ(integer(enclosing, "z"), 6);
    // With no author in the contents, the Author entry is still written, as an empty string.
    EXPECT_EQ(std::get<std::string>(metadata.find("Author")->value), "");

    const NbtCompound& region = entry(entry(root, "Regions"), "Unnamed");
    // With no region given, Position is the box's minimum corner (5, -2, 7) and Size is the
    // positive 4 x 5 x 6.
    EXPECT_EQ(integer(entry(region, "Position"), "z"), 7);
    EXPECT_EQ(integer(entry(region, "Size"), "y"), 5);
    EXPECT_TRUE(list(region, "PendingBlockTicks").empty());
    EXPECT_TRUE(list(region, "PendingFluidTicks").empty());
    const auto& tiles = list(region, "TileEntities");
    ASSERT_EQ(tiles.size(), 2U);
    // tiles[1] is the block entity at (8, 2, 12): 8 - 5 = 3 and 12 - 7 = 5.
    EXPECT_EQ(integer(tiles[1].compound(), "x"), 3);  // from the minimum corner
    EXPECT_EQ(integer(tiles[1].compound(), "z"), 5);
    EXPECT_EQ(tiles[1].compound().find("id"), nullptr);  // none known, none written
    const auto& entities = list(region, "Entities");
    ASSERT_EQ(entities.size(), 2U);
    const auto& pos = std::get<NbtList>(entities[1].compound().find("Pos")->value).items;
    // The item frame's x of 4.5 less the corner's 5 gives -0.5. An entity outside the box is kept,
    // while a block entity outside it is refused (see Refusals).
    EXPECT_EQ(std::get<double>(pos[0].value), -0.5);
    EXPECT_EQ(std::get<std::string>(entities[1].compound().find("id")->value),
              "minecraft:item_frame");
}

// Name, author, description and times come back; the region is named after the file's first
// region, else the schematic; the times default to now.
TEST(LitematicaWriter, KeepsMetadataAndNamesTheRegion) {
    using Change = std::function<void(SchematicMetadata&)>;
    // Each case is a change to the metadata, then the region name and the schematic name expected
    // back. A named first region gives the region its name; otherwise the schematic's name is
    // used, and Unnamed serves both when neither is set.
    const std::vector<std::tuple<std::string, Change, std::string, std::string>> cases = {
        {"a region and a name",
         [](SchematicMetadata& m) {
             m.name = "Tower";
             // This region has the box's corner and size, so it stays the file's one region and
             // keeps its name.
             m.regions = {{"Main", {5, -2, 7}, {4, 5, 6}}};
         },
         "Main", "Tower"},
        {"a name", [](SchematicMetadata& m) { m.name = "Tower"; }, "Tower", "Tower"},
        {"neither", [](SchematicMetadata&) {}, "Unnamed", "Unnamed"},
    };
    for (const auto& [name, change, region_name, schematic_name] : cases) {
        SCOPED_TRACE(name);
        SchematicContents contents = patterned_contents(kBox, {"minecraft:stone"});
        change(contents.metadata);
        contents.metadata.author = "Notch";
        contents.metadata.description = "A tower";
        // Times are in milliseconds since the epoch, the unit the defaulted times are compared in
        // below.
        contents.metadata.created = 1'600'000'000'000;
        contents.metadata.modified = 1'700'000'000'000;
        const SchematicContents back = contents_of(written(contents).bytes, "LITEMATICA");
        ASSERT_EQ(back.metadata.regions.size(), 1U);
        EXPECT_EQ(back.metadata.regions[0].name, region_name);
        EXPECT_EQ(back.metadata.name, schematic_name);
        EXPECT_EQ(back.metadata.author, "Notch");
        EXPECT_EQ(back.metadata.description, "A tower");
        EXPECT_EQ(back.metadata.created, 1'600'000'000'000);
        EXPECT_EQ(back.metadata.modified, 1'700'000'000'000);
        // The offset read back is the box's minimum corner in every case, although no case sets
        // one.
        EXPECT_EQ(back.metadata.offset, (std::array{5, -2, 7}));
    }
    // Taken before writing: a file written with no times set must carry created and modified times
    // no earlier than this.
    const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const SchematicContents back =
        contents_of(written(patterned_contents(kBox, {"minecraft:stone"})).bytes, "LITEMATICA");
    EXPECT_GE(back.metadata.created, before);
    EXPECT_GE(back.metadata.modified, before);
}

// A file's one region keeps its corner and signed size when it covers the box: entities stay
// where they were, from the corner the size extends from.
TEST(LitematicaWriter, KeepsARegionOfNegativeSize) {
    // No keep_regions option is given, and a single region over the box is still kept by the
    // default writing.
    SchematicContents contents = with_parts(patterned_contents(kBox, {"minecraft:stone"}));
    // Corner (8, -2, 12) with size (-4, 5, -6) reaches x from 8 down to 5, y from -2 up to 2 and z
    // from 12 down to 7. That is kBox exactly, so it covers the box.
    const RegionInfo region{"Flipped", {8, -2, 12}, {-4, 5, -6}};
    contents.metadata.regions = {region};
    const WrittenFile file = written(contents);
    const SchematicContents back = contents_of(file.bytes, "LITEMATICA");
    ASSERT_EQ(back.metadata.regions.size(), 1U);
    EXPECT_EQ(back.metadata.regions[0].position, region.position);
    EXPECT_EQ(back.metadata.regions[0].size, region.size);
    EXPECT_EQ(back.box, kBox);
    EXPECT_EQ(testing::placed_blocks(back), testing::placed_blocks(contents));
    EXPECT_EQ(testing::placed_block_entities(back), testing::placed_block_entities(contents));
    EXPECT_EQ(testing::placed_entities(back), testing::placed_entities(contents));
}

// Options that ask the writer to keep the source's regions instead of writing one region over the
// box. Without them, several regions merge, as NamesWhatItCannotCarry reports.
WriteOptions keeping_regions() {
    WriteOptions options;
    options.keep_regions = true;
    return options;
}

// Sets the palette index of every position of the grid with this x (from the box's minimum).
void set_slice(SchematicContents& contents, std::uint32_t x, std::size_t index) {
    const Boundary& box = contents.box;
    // visit hands over the grid's index vector whatever its element type, so the index is cast to
    // that type.
    contents.grid.visit([&](auto& values) {
        using Index = typename std::decay_t<decltype(values)>::value_type;
        // The grid runs x fastest, so stepping by the box's width from x reaches every position
        // with that x. For kBox, x 2 gives indices 2, 6, 10 and so on: the 5 x 6 = 30 positions at
        // world x 7.
        for (std::uint64_t i = x; i < values.size(); i += box.d_x)
            values[i] = static_cast<Index>(index);
    });
}

// Regions over kBox (x 5 to 8): "west" from its minimum corner over x 5 and 6, "east" from its
// maximum corner with a negative size over x 8, or 7 and 8 where they overlap. x 7 lies in
// no region when they leave a gap. The palette is air, stone, glass; with_parts puts a block
// entity in each region and both entities in the first (one inside it, one outside the box).
const RegionInfo kWest{"west", {5, -2, 7}, {2, 5, 6}};
// Negative sizes reach back from the maximum corner: -2 covers x 8 and 7, -5 covers y 2 down to
// -2, and -6 covers z 12 down to 7.
const RegionInfo kEastTwo{"east", {8, 2, 12}, {-2, -5, -6}};
// Covers only x 8, which leaves x 7 in no region when paired with kWest.
const RegionInfo kEastOne{"east", {8, 2, 12}, {-1, -5, -6}};

// One kept-regions case: the regions set in the metadata, a further change to the contents, the
// exact losses expected and the region names the file must hold.
struct RegionCase {
    std::string name;
    std::vector<RegionInfo> regions;
    std::function<void(SchematicContents&)> change;
    std::vector<std::string> losses;
    std::vector<std::string> written;  // the regions' names in the file
};

// In the overlap case east has size -3 and reaches x 8 down to 6. core runs from (6, 0, 11) over x
// 6 and 7, y 0 and -1, and z 11 down to 9. When blocks or block entities fall outside every
// region, the regions give way to one region named after the first, west, and the loss says why.
const std::vector<RegionCase> kRegionCases = {
    {"side by side, one of negative size",
     {kWest, kEastTwo},
     [](SchematicContents&) {},
     {},
     {"west", "east"}},
    {"overlapping at x 6",
     {{"west", {5, -2, 7}, {2, 5, 6}}, {"east", {8, 2, 12}, {-3, -5, -6}}},
     [](SchematicContents&) {},
     {},
     {"west", "east"}},
    {"a small third over both, away from the box's corners",
     {kWest, kEastTwo, {"core", {6, 0, 11}, {2, -2, -3}}},
     [](SchematicContents&) {},
     {},
     {"west", "east", "core"}},
    {"a gap of air",
     {kWest, kEastOne},
     [](SchematicContents& c) { set_slice(c, 2, 0); },
     {},
     {"west", "east"}},
    {"a gap holding blocks",
     {kWest, kEastOne},
     [](SchematicContents& c) {
         // Makes every position at box x 2 (world x 7), the gap, air before the one stone is
         // placed in it.
         set_slice(c, 2, 0);
         c.grid.visit([](auto& values) { values[2] = 1; });  // stone at the box's x 7, y -2, z 7
     },
     {"regions: written as one region over the box, for 1 block outside the source's 2 regions"},
     {"west"}},
    {"a gap holding a block entity",
     {kWest, kEastOne},
     [](SchematicContents& c) {
         set_slice(c, 2, 0);
         // (7, 0, 9) lies in the gap at x 7, while the blocks there stay air.
         c.block_entities.push_back({{7, 0, 9}, "minecraft:chest", {}});
     },
     {"regions: written as one region over the box, for 1 block entity outside the source's 2 "
      "regions"},
     {"west"}},
    {"one region leaving blocks out",
     {kWest},
     [](SchematicContents&) {},
     {"regions: written as one region over the box, for 40 blocks and 1 block entity outside "
      "the source's region"},
     {"west"}},
    {"no regions", {}, [](SchematicContents&) {}, {}, {"Unnamed"}},
};

// Kept regions read back with their names, corners and signed sizes and the same blocks,
// block entities and entities; where blocks or block entities lie in no region, one region.
TEST(LitematicaWriter, KeepsTheSourcesRegions) {
    // Each case starts from the same three-state contents, with with_parts' block entities and
    // entities.
    for (const auto& [name, regions, change, losses, written_names] : kRegionCases) {
        SCOPED_TRACE(name);
        SchematicContents contents = with_parts(
            patterned_contents(kBox, {"minecraft:air", "minecraft:stone", "minecraft:glass"}));
        contents.metadata.regions = regions;
        change(contents);
        const WrittenFile file = written(contents, keeping_regions());
        // The losses are compared as a whole list, so an unexpected extra loss also fails the
        // case.
        EXPECT_EQ(file.losses, losses);
        const SchematicContents back = contents_of(file.bytes, "LITEMATICA");
        EXPECT_EQ(back.box, kBox);
        EXPECT_EQ(testing::placed_blocks(back), testing::placed_blocks(contents));
        EXPECT_EQ(testing::placed_block_entities(back), testing::placed_block_entities(contents));
        EXPECT_EQ(testing::placed_entities(back), testing::placed_entities(contents));
        std::vector<std::string> back_names;
        for (const RegionInfo& region : back.metadata.regions)
            back_names.push_back(region.name);
        EXPECT_EQ(back_names, written_names);
        // With one region or none, the file's region is the merged one over the box, or Unnamed.
        // Its corner and size need not match any source region, so only the names are compared.
        if (written_names.size() < 2) continue;
        for (std::size_t i = 0; i < regions.size(); ++i) {
            EXPECT_EQ(back.metadata.regions[i].position, regions[i].position);
            EXPECT_EQ(back.metadata.regions[i].size, regions[i].size);
        }
    }
}

// Each region holds its own block entities and entities, placed from its own corners, and
// the metadata counts every region's volume and blocks.
TEST(LitematicaWriter, KeptRegionsHoldTheirOwnParts) {
    SchematicContents contents = with_parts(
        patterned_contents(kBox, {"minecraft:air", "minecraft:stone", "minecraft:glass"}));
    // west covers x 5 and 6 (2 x 5 x 6 = 60 positions). east, with size -3, reaches x 8 down to 6
    // (3 x 5 x 6 = 90).
    contents.metadata.regions = {{"west", {5, -2, 7}, {2, 5, 6}},
                                 {"east", {8, 2, 12}, {-3, -5, -6}}};
    const NbtCompound root = testing::written_root(written(contents, keeping_regions()).bytes);
    const NbtCompound& metadata = entry(root, "Metadata");
    EXPECT_EQ(integer(metadata, "RegionCount"), 2);
    EXPECT_EQ(integer(metadata, "TotalVolume"), 60 + 90);  // x 6 counted in both
    const NbtCompound& west = entry(entry(root, "Regions"), "west");
    const NbtCompound& east = entry(entry(root, "Regions"), "east");
    // The chest at (5, -2, 7) goes to west and the one at (8, 2, 12) goes to east, each only once.
    ASSERT_EQ(list(west, "TileEntities").size(), 1U);
    ASSERT_EQ(list(east, "TileEntities").size(), 1U);
    EXPECT_EQ(list(west, "Entities").size(), 2U);  // the one outside every region too
    // east holds neither entity; the armor stand at x 5.5 lies in west's x 5 and 6.
    EXPECT_TRUE(list(east, "Entities").empty());
    // east's minimum corner is (6, -2, 7), so the chest at (8, 2, 12) lands at 2, 4, 5.
    const NbtCompound& chest = list(east, "TileEntities")[0].compound();
    EXPECT_EQ(integer(chest, "x"), 2);  // from east's minimum corner, x 6
    EXPECT_EQ(integer(chest, "y"), 4);
    EXPECT_EQ(integer(chest, "z"), 5);
    // Size and Position are written as the source gave them: the signed size and the corner it
    // extends from, not turned into the minimum corner.
    EXPECT_EQ(integer(entry(east, "Size"), "x"), -3);
    EXPECT_EQ(integer(entry(east, "Position"), "y"), 2);
    // Two bits an index over east's 90 positions.
    const auto& words =
        std::get<std::vector<std::int64_t>>(east.find("BlockStates", TagKind::LongArray)->value);
    // Three palette entries take 2 bits, so 90 x 2 = 180 bits, and (180 + 63) / 64 = 3 words.
    EXPECT_EQ(words.size(), 3U);
}

// Each change is applied alone to a stone box. The write still succeeds, with exactly the listed
// losses, and the box comes back.
TEST(LitematicaWriter, NamesWhatItCannotCarry) {
    using Change = std::function<void(SchematicContents&, WriteOptions&)>;
    const std::vector<std::tuple<std::string, Change, std::vector<std::string>>> cases = {
        {"nothing", [](SchematicContents&, WriteOptions&) {}, {}},
        {"the box's own corner as offset",
         [](SchematicContents& c, WriteOptions&) {
             c.metadata.offset = std::array{5, -2, 7};
         },
         {}},
        {"a world offset",
         [](SchematicContents& c, WriteOptions&) {
             c.metadata.offset = std::array{100, 64, 0};
         },
         {"offset: Litematica has no world position"}},
        {"biomes",
         [](SchematicContents& c, WriteOptions&) {
             // One biome, with index 0 at every position of the box.
             c.biomes = {{"minecraft:plains"}, std::vector<std::uint32_t>(kBox.volume(), 0)};
         },
         {"biomes: Litematica has none"}},
        {"newer data as version 6",
         [](SchematicContents& c, WriteOptions&) { c.metadata.data_version = 3953; },
         {"version: 6 is for data version 3700 (1.20.4) and older, not 3953; 7 is for newer"}},
        {"newer data as version 7",
         [](SchematicContents& c, WriteOptions& o) {
             // Version 7 carries data version 3953 without a loss. The case before it uses default
             // options, is written as version 6, and names the loss.
             c.metadata.data_version = 3953;
             o.version = 7;
         },
         {}},
        {"several palettes",
         [](SchematicContents& c, WriteOptions&) { c.metadata.palettes = 8; },
         {"palettes: only the first of 8 palettes is written"}},
        {"merged regions",
         [](SchematicContents& c, WriteOptions&) {
             // These 1 x 1 x 1 regions lie outside kBox. Without keep_regions they do not refuse
             // the write; they merge, and the merge is named as a loss.
             c.metadata.regions = {{"a", {0, 0, 0}, {1, 1, 1}}, {"b", {1, 0, 0}, {1, 1, 1}}};
         },
         {"regions: 2 regions merged into one"}},
        {"another format's entries",
         [](SchematicContents& c, WriteOptions&) {
             // Of the two entries from another format's source, only jigsaw is named as lost. The
             // check after reading shows that size never comes back either.
             c.source_key = "MOJANG";
             c.metadata.extra =
                 compound({{"size", string_value("x")}, {"jigsaw", string_value("x")}});
         },
         {"extra: jigsaw belong to MOJANG"}},
    };
    for (const auto& [name, change, losses] : cases) {
        SCOPED_TRACE(name);
        SchematicContents contents = patterned_contents(kBox, {"minecraft:stone"});
        WriteOptions options;
        change(contents, options);
        const WrittenFile file = written(contents, options);
        EXPECT_EQ(file.losses, losses);
        const SchematicContents back = contents_of(file.bytes, "LITEMATICA");
        EXPECT_EQ(back.box, kBox);
        // size is in the extra only in the MOJANG case, and in no case may it come back.
        EXPECT_EQ(back.metadata.extra.find("size"), nullptr);
    }
}

// The source's own root and Metadata entries come back (a preview image, a tool's name);
// those the writer states itself are its own.
TEST(LitematicaWriter, KeepsItsOwnEntries) {
    // Both a Litematica source and one with no source key keep these entries.
    for (const std::string source : {"LITEMATICA", ""}) {
        SCOPED_TRACE(source);
        SchematicContents contents = patterned_contents(kBox, {"minecraft:stone"});
        contents.source_key = source;
        const NbtValue preview{TagKind::IntArray, std::vector<std::int32_t>{1, 2, 3}};
        // SubVersion and Metadata's RegionCount collide with entries the writer states itself, so
        // they are overwritten: 9 becomes 1 and 5 becomes 1. Custom, PreviewImageData and Software
        // pass through.
        contents.metadata.extra = compound({
            {"SubVersion", testing::int_value(9)},
            {"Custom", string_value("kept")},
            {"Metadata",
             NbtValue{TagKind::Compound, compound({{"PreviewImageData", preview},
                                                   {"RegionCount", testing::int_value(5)},
                                                   {"Software", string_value("tool")}})}},
        });
        const WrittenFile file = written(contents);
        // Neither the overwritten entries nor the kept ones count as losses.
        EXPECT_TRUE(file.losses.empty());
        const NbtCompound root = testing::written_root(file.bytes);
        EXPECT_EQ(integer(root, "SubVersion"), 1);
        EXPECT_EQ(std::get<std::string>(root.find("Custom")->value), "kept");
        const NbtCompound& metadata = entry(root, "Metadata");
        EXPECT_EQ(integer(metadata, "RegionCount"), 1);
        // Compared as NBT text, so both the IntArray's kind and its values must match.
        EXPECT_EQ(testing::nbt_text(*metadata.find("PreviewImageData")),
                  testing::nbt_text(preview));
        EXPECT_EQ(std::get<std::string>(metadata.find("Software")->value), "tool");
    }
}

// A box without positions: a file without blocks, read back as one.
TEST(LitematicaWriter, WritesAnEmptyBox) {
    SchematicContents empty;
    // A width of 0 makes the volume 0 despite a height and length of 2. No palette or grid is
    // given.
    empty.box = Boundary(3, 4, 5, 0, 2, 2);
    const SchematicContents back = contents_of(written(empty).bytes, "LITEMATICA");
    EXPECT_EQ(back.box.volume(), 0U);
    // At most one palette entry is allowed for an empty file.
    EXPECT_LE(back.palette.size(), 1U);
}

// Each refusal fails the whole write with one exact message that starts with the format's key.
// Every case starts from with_parts, so the pushed block entity is index 2 and entities[1] is the
// item frame. -(1 << 40) = -1099511627776 lies outside the 32-bit range of an Int tag.
TEST(LitematicaWriter, Refusals) {
    using Change = std::function<void(SchematicContents&, WriteOptions&)>;
    const std::vector<std::tuple<std::string, Change, std::string>> cases = {
        {"version 5", [](SchematicContents&, WriteOptions& o) { o.version = 5; },
         "LITEMATICA: version must be 6 or 7, not 5"},
        {"block entity outside",
         [](SchematicContents& c, WriteOptions&) {
             // x 9 is past the box's maximum x of 8.
             c.block_entities.push_back({{9, 0, 7}, "minecraft:chest", {}});
         },
         "LITEMATICA: block entity 2 at 9, 0, 7 lies outside the box"},
        {"entity without a position",
         [](SchematicContents& c, WriteOptions&) { c.entities[1].position[2] = INFINITY; },
         "LITEMATICA: entity 1 has no finite position"},
        {"data version", [](SchematicContents&, WriteOptions& o) { o.data_version = -(1LL << 40); },
         "LITEMATICA: data version -1099511627776 does not fit in an Int"},
        {"compress level", [](SchematicContents&, WriteOptions& o) { o.compress_level = -1; },
         "LITEMATICA: compresslevel must be 0 to 9, not -1"},
        // Structure files name states apart from their properties, so such a name can arrive.
        {"a state without a text",
         [](SchematicContents& c, WriteOptions&) {
             // The state's name holds a bracket, so its text minecra[t:stairs[half=top] would not
             // parse back into this name and these properties.
             c.palette[0] = BlockState::create("minecra[t:stairs", {{"half", "top"}});
         },
         "LITEMATICA: the state minecra[t:stairs[half=top] has no text that reads back"},
    };
    // write_schematic is called directly, since written() would record the expected failure as a
    // test failure.
    for (const auto& [name, change, message] : cases) {
        SCOPED_TRACE(name);
        SchematicContents contents = with_parts(patterned_contents(kBox, {"minecraft:stone"}));
        WriteOptions options;
        change(contents, options);
        const auto file = write_schematic(contents, "LITEMATICA", options);
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error(), message);
    }
    // These checks apply only when regions are kept: names must be unique and each region must lie
    // inside the box. A size of -2 from x 5 reaches x 4, and a z size of 7 from z 7 reaches 13;
    // both go past the box.
    const std::vector<std::pair<std::vector<RegionInfo>, std::string>> kept = {
        {{{"a", {5, -2, 7}, {1, 1, 1}}, {"a", {6, -2, 7}, {1, 1, 1}}},
         "LITEMATICA: two regions are named 'a'"},
        {{{"a", {5, -2, 7}, {-2, 1, 1}}}, "LITEMATICA: the region 'a' reaches outside the box"},
        {{{"a", {5, -2, 7}, {4, 5, 7}}}, "LITEMATICA: the region 'a' reaches outside the box"},
    };
    for (const auto& [regions, message] : kept) {
        SCOPED_TRACE(message);
        SchematicContents contents = patterned_contents(kBox, {"minecraft:stone"});
        contents.metadata.regions = regions;
        const auto file = write_schematic(contents, "LITEMATICA", keeping_regions());
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error(), message);
    }
    // Both checked before the grid is looked at.
    const std::vector<std::pair<Boundary, std::string>> boxes = {
        {Boundary(0, 0, 0, 1U << 16, 1U << 16, 1),
         "LITEMATICA: 4294967296 positions are more than Litematica counts (2147483647)"},
        {Boundary(INT32_MAX, 0, 0, 2, 1, 1), "LITEMATICA: the box leaves the Int range"},
    };
    // 65536 x 65536 x 1 = 4294967296 positions is more than the largest Int. A box at x INT32_MAX
    // with width 2 ends at INT32_MAX + 1. Both boxes come with otherwise empty contents and go
    // straight to write_litematica, so the refusal must come from the box alone.
    for (const auto& [box, message] : boxes) {
        SchematicContents contents;
        contents.box = box;
        const auto file = write_litematica(contents, {});
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error(), message);
    }
}

// Every Litematica file of the corpus the reader takes, written in its own version (6 for
// older ones): the same blocks, block entities, entities and metadata; several regions merge.
TEST(LitematicaWriter, CorpusFilesReadBackAlike) {
    const auto files = testing::corpus_files("litematic");
    // Skipped rather than failed when no corpus is present.
    if (files.empty()) GTEST_SKIP() << "no corpus";
    std::size_t written_files = 0, merged = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const auto contents = testing::contents_of_file(path.string(), "LITEMATICA", 1'000'000);
        if (!contents) continue;  // refused as a whole, or one of the three largest
        const SchematicMetadata& metadata = contents->metadata;
        // Version 7 files stay version 7, and every other version is written as 6.
        const WrittenFile file = written(*contents, version(metadata.version == 7 ? 7 : 6));
        const SchematicContents back = contents_of(file.bytes, "LITEMATICA");
        EXPECT_EQ(back.box, contents->box);
        EXPECT_EQ(testing::placed_blocks(back), testing::placed_blocks(*contents));
        EXPECT_EQ(testing::placed_block_entities(back), testing::placed_block_entities(*contents));
        EXPECT_EQ(testing::placed_entities(back), testing::placed_entities(*contents));
        EXPECT_EQ(back.metadata.name, metadata.name);
        EXPECT_EQ(back.metadata.author, metadata.author);
        EXPECT_EQ(back.metadata.description, metadata.description);
        EXPECT_EQ(back.metadata.created, metadata.created);
        EXPECT_EQ(back.metadata.modified, metadata.modified);
        EXPECT_EQ(back.metadata.offset, metadata.offset);
        // PreviewImageData lives under Metadata in the kept extra entries. Its NBT text, or an
        // empty string when either is missing, must match.
        const auto preview = [](const SchematicMetadata& m) {
            const NbtValue* kept = m.extra.find("Metadata", TagKind::Compound);
            const NbtValue* image =
                kept != nullptr ? kept->compound().find("PreviewImageData") : nullptr;
            return image != nullptr ? testing::nbt_text(*image) : std::string();
        };
        EXPECT_EQ(preview(back.metadata), preview(metadata));
        // Only a file with a single region keeps its name, corner and size. Files with several
        // regions merge into one and are counted below.
        if (metadata.regions.size() == 1) {
            EXPECT_EQ(back.metadata.regions[0].name, metadata.regions[0].name);
            EXPECT_EQ(back.metadata.regions[0].position, metadata.regions[0].position);
            EXPECT_EQ(back.metadata.regions[0].size, metadata.regions[0].size);
        }
        merged += metadata.regions.size() > 1 ? 1 : 0;
        ++written_files;
    }
    // The counts are printed for the log; more than 80 files must be written for the test to pass.
    std::cout << written_files << " files, " << merged << " with regions merged\n";
    EXPECT_GT(written_files, 80U);
}

// Every corpus file of several regions, written with them: the same regions, blocks, block
// entities and entities, and no loss of regions.
TEST(LitematicaWriter, CorpusFilesKeepTheirRegions) {
    const auto files = testing::corpus_files("litematic");
    if (files.empty()) GTEST_SKIP() << "no corpus";
    std::size_t kept = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const auto contents = testing::contents_of_file(path.string(), "LITEMATICA", 1'000'000);
        // Only files with two or more regions are written here; single-region files are covered by
        // the test above.
        if (!contents || contents->metadata.regions.size() < 2) continue;
        WriteOptions options = keeping_regions();
        options.version = contents->metadata.version == 7 ? 7 : 6;
        const WrittenFile file = written(*contents, options);
        for (const std::string& loss : file.losses)
            EXPECT_FALSE(loss.starts_with("regions:")) << loss;
        const SchematicContents back = contents_of(file.bytes, "LITEMATICA");
        EXPECT_EQ(back.box, contents->box);
        EXPECT_EQ(testing::placed_blocks(back), testing::placed_blocks(*contents));
        EXPECT_EQ(testing::placed_block_entities(back), testing::placed_block_entities(*contents));
        EXPECT_EQ(testing::placed_entities(back), testing::placed_entities(*contents));
        const auto& regions = contents->metadata.regions;
        // Asserted first, so the index loop below stays within back's regions.
        ASSERT_EQ(back.metadata.regions.size(), regions.size());
        for (std::size_t i = 0; i < regions.size(); ++i) {
            EXPECT_EQ(back.metadata.regions[i].name, regions[i].name);
            EXPECT_EQ(back.metadata.regions[i].position, regions[i].position);
            EXPECT_EQ(back.metadata.regions[i].size, regions[i].size);
        }
        ++kept;
    }
    EXPECT_GT(kept, 10U);
}

// Sponge files become Litematica files with the same blocks, block entities and entities.
// Some Sponge writers repeat the id (or the place) inside the data; Litematica holds it once.
TEST(LitematicaWriter, CorpusSpongeFilesBecomeLitematica) {
    const auto files = testing::corpus_files("sponge");
    if (files.empty()) GTEST_SKIP() << "no corpus";
    std::size_t written_files = 0, block_entities = 0, entities = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const auto contents = testing::contents_of_file(path.string(), "SPONGE", 50'000);
        if (!contents) continue;
        // Only blocks, block entities and entities are compared; the box and the metadata are not.
        const SchematicContents back = contents_of(written(*contents).bytes, "LITEMATICA");
        EXPECT_EQ(testing::placed_blocks(back), testing::placed_blocks(*contents));
        // On the Sponge side, id, x, y and z are passed to the block entity comparison, and id and
        // Pos to the entity comparison. The Litematica side is compared as read.
        EXPECT_EQ(testing::placed_block_entities(back),
                  testing::placed_block_entities(*contents, {"id", "x", "y", "z"}));
        EXPECT_EQ(testing::placed_entities(back),
                  testing::placed_entities(*contents, {"id", "Pos"}));
        ++written_files;
        block_entities += contents->block_entities.size();
        entities += contents->entities.size();
    }
    // The totals guard against a corpus with no block entities or entities, which would leave
    // those comparisons empty.
    EXPECT_GT(written_files, 50U);
    EXPECT_GT(block_entities, 0U);
    EXPECT_GT(entities, 0U);
}

}  // namespace
}  // namespace qubra
