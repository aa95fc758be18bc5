// Sponge biomes: version 2's columns and version 3's positions, both in x, y, z order over
// the box with the names that occur sorted; malformed biome entries fail only biomes().
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "formats/format_table.hpp"
#include "formats/sponge/sponge_reader.hpp"
#include "io/file_source.hpp"
#include "support/manifest.hpp"
#include "support/nbt_writer.hpp"
#include "support/read_all.hpp"
#include "support/sources.hpp"

namespace qubra {
namespace {

using testing::NbtWriter;
using testing::var_ints;
using Entries = std::vector<std::pair<std::string, std::int32_t>>;
// Writes the biome entries into the compound holding the sizes.
using WriteBiomes = std::function<void(NbtWriter&)>;

// Writes a compound of Int tags mapping name to number in the order given; repeated numbers are
// written as they are, which one malformed case relies on.
void write_palette(NbtWriter& doc, std::string_view name, const Entries& entries) {
    doc.begin_compound(name);
    for (const auto& [key, value] : entries)
        doc.int_tag(key, value);
    doc.end_compound();
}

// Blocks of stone everywhere, so that every block read gives the whole box.
NbtWriter flat(std::int16_t w, std::int16_t h, std::int16_t l, const WriteBiomes& biomes) {
    // Version 2 layout: the sizes, palette, BlockData and biomes share one named root. BlockData
    // of w*h*l zero bytes puts palette entry 0, stone, at every position.
    NbtWriter doc;
    doc.begin_compound("Schematic")
        .int_tag("Version", 2)
        .short_tag("Width", w)
        .short_tag("Height", h)
        .short_tag("Length", l);
    write_palette(doc, "Palette", {{"minecraft:stone", 0}});
    doc.byte_array("BlockData", std::vector<std::uint8_t>(static_cast<std::size_t>(w * h * l)));
    biomes(doc);
    doc.end_compound();
    return doc;
}

NbtWriter nested(std::int16_t w, std::int16_t h, std::int16_t l, const WriteBiomes& biomes) {
    // Version 3 layout: an unnamed root around "Schematic", with the biomes written before
    // "Blocks", which holds the palette and zeroed Data.
    NbtWriter doc;
    doc.begin_compound("").begin_compound("Schematic").int_tag("Version", 3);
    doc.short_tag("Width", w).short_tag("Height", h).short_tag("Length", l);
    biomes(doc);
    doc.begin_compound("Blocks");
    write_palette(doc, "Palette", {{"minecraft:stone", 0}});
    doc.byte_array("Data", std::vector<std::uint8_t>(static_cast<std::size_t>(w * h * l)));
    doc.end_compound().end_compound().end_compound();
    return doc;
}

WriteBiomes columns(const Entries& palette, const std::vector<std::uint8_t>& data) {
    // Version 2 biome tags: one entry per x,z column, so w*l entries, with BiomePaletteMax set to
    // the palette's size.
    return [=](NbtWriter& doc) {
        write_palette(doc, "BiomePalette", palette);
        doc.int_tag("BiomePaletteMax", static_cast<std::int32_t>(palette.size()));
        doc.byte_array("BiomeData", data);
    };
}

WriteBiomes container(const Entries& palette, const std::vector<std::uint8_t>& data) {
    // Version 3 biome tags inside a "Biomes" compound: one entry per position, so w*h*l entries.
    return [=](NbtWriter& doc) {
        doc.begin_compound("Biomes");
        write_palette(doc, "Palette", palette);
        doc.byte_array("Data", data).end_compound();
    };
}

// Writes no biome tags, for files without biomes.
const WriteBiomes kNone = [](NbtWriter&) {};

SpongeSchematicInputStream stream_of(const NbtWriter& doc) {
    return SpongeSchematicInputStream(testing::bytes_source(doc.bytes()));
}

struct BiomeCase {
    std::string name;
    NbtWriter doc;
    std::vector<std::string> palette;
    std::vector<std::uint32_t> indices;  // x slowest, then y, then z
    bool detected = true;                // detection finds no format in an empty box
};

std::vector<BiomeCase> biome_cases() {
    const Entries columns_palette = {
        {"minecraft:plains", 0}, {"minecraft:desert", 1}, {"minecraft:unused", 2}};
    // Columns x + z * 2 of a 2 x 2 x 3 box: (0,0) plains, (1,0) desert, (0,1) desert, ...
    const auto columns_data = var_ints({0, 1, 1, 0, 0, 0});
    // With the names sorted, desert is 0 and plains is 1. At x=0 the columns z 0..2 read plains,
    // desert, plains = 1,0,1, repeated for each y; at x=1 they read 0,1,1 twice.
    // "minecraft:unused" is dropped because no column uses it.
    const std::vector<std::uint32_t> columns_xyz = {1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 1};
    // A 2 x 2 x 2 box, x fastest then z then y, with a number of two VarInt bytes.
    const Entries positions_palette = {{"b", 5}, {"a", 300}, {"c", 7}};
    const auto positions_data = var_ints({5, 300, 7, 5, 300, 300, 5, 7});
    // Numbers 5, 300 and 7 name b, a and c, which sort to a=0, b=1, c=2. With the stored index at
    // x + 2z + 4y, position (0,0,1) is entry 2, c, giving 2, and (0,1,0) is entry 4, a, giving 0.
    // 300 takes two VarInt bytes.
    const std::vector<std::uint32_t> positions_xyz = {1, 2, 0, 1, 0, 1, 0, 2};
    // nested always writes Version 3, yet its "Schematic wrapper" case with column tags still
    // decodes as columns, so the biome tags present decide the layout.
    return {
        {"version 2 columns",
         flat(2, 2, 3, columns(columns_palette, columns_data)),
         {"minecraft:desert", "minecraft:plains"},
         columns_xyz},
        {"version 2 in a Schematic wrapper",
         nested(2, 2, 3, columns(columns_palette, columns_data)),
         {"minecraft:desert", "minecraft:plains"},
         columns_xyz},
        {"version 3 positions",
         nested(2, 2, 2, container(positions_palette, positions_data)),
         {"a", "b", "c"},
         positions_xyz},
        {"version 3 one biome",
         nested(1, 3, 1, container({{"minecraft:ocean", 0}}, {0, 0, 0})),
         {"minecraft:ocean"},
         {0, 0, 0}},
        {"no biomes", flat(2, 1, 2, kNone), {}, {}},
        {"no biomes, version 3", nested(2, 1, 2, kNone), {}, {}},
        {"an empty box", nested(0, 2, 2, container({{"x", 0}}, {})), {}, {}, false},
    };
}

TEST(SpongeBiomes, BothVersionsInXyzOrderWithTheSortedNamesThatOccur) {
    for (const BiomeCase& c : biome_cases()) {
        SCOPED_TRACE(c.name);
        auto stream = stream_of(c.doc);
        const auto biomes = stream.biomes();
        ASSERT_TRUE(biomes) << biomes.error();
        EXPECT_EQ(biomes->palette, c.palette);
        EXPECT_EQ(biomes->indices, c.indices);
    }
}

TEST(SpongeBiomes, BeforeAndAfterBlockReadsAndThroughDetection) {
    for (const BiomeCase& c : biome_cases()) {
        SCOPED_TRACE(c.name);
        auto before = stream_of(c.doc);
        // biomes() is asked before any block read, again after the blocks, and on a second stream
        // only after its blocks, so the order of calls must not change either result.
        const auto first = before.biomes();
        ASSERT_TRUE(first) << first.error();
        const auto blocks = testing::read_all(before, 5);
        const auto again = before.biomes();
        ASSERT_TRUE(again) << again.error();

        auto after = stream_of(c.doc);
        EXPECT_EQ(testing::read_all(after, 5), blocks);
        const auto late = after.biomes();
        ASSERT_TRUE(late) << late.error();

        Biomes through = *late;
        // An empty box finds no format under detection, so through keeps the late result there.
        if (c.detected) {
            auto detected =
                open_schematic(testing::bytes_source(testing::gzip(c.doc.bytes())), "AUTO");
            ASSERT_TRUE(detected) << detected.error();
            const auto found = (*detected)->biomes();
            ASSERT_TRUE(found) << found.error();
            through = *found;
        }

        for (const Biomes* other : std::vector<const Biomes*>{&*again, &*late, &through}) {
            EXPECT_EQ(other->palette, c.palette);
            EXPECT_EQ(other->indices, c.indices);
        }
    }
}

struct MalformedCase {
    std::string name;
    NbtWriter doc;
    std::string error;
};

std::vector<MalformedCase> malformed_cases() {
    // Version 2 needs w*l columns: 2*2 = 4, so 3 entries fall short and 5 run past. Version 3
    // needs w*h*l: the 2x2x2 box needs 8, so 4 entries, enough for the columns, still fail. A
    // trailing 0x81 leaves a VarInt unfinished.
    const Entries palette = {{"minecraft:plains", 0}, {"minecraft:desert", 1}};
    const auto not_int = [](NbtWriter& doc) {
        doc.begin_compound("BiomePalette").string_tag("minecraft:plains", "0").end_compound();
        doc.byte_array("BiomeData", {0, 0, 0, 0});
    };
    const auto palette_int = [](NbtWriter& doc) {
        doc.begin_compound("Biomes").int_tag("Palette", 0).byte_array("Data", {0, 0, 0, 0});
        doc.end_compound();
    };
    const auto data_alone = [](NbtWriter& doc) { doc.byte_array("BiomeData", {0, 0, 0, 0}); };
    const auto biomes_list = [](NbtWriter& doc) { doc.int_array("Biomes", {0}); };
    const auto no_data = [](NbtWriter& doc) {
        doc.begin_compound("Biomes");
        write_palette(doc, "Palette", {{"a", 0}});
        doc.end_compound();
    };
    return {
        {"version 2 data short of the columns", flat(2, 3, 2, columns(palette, {0, 1, 0})),
         "Sponge: Biome data holds 3 entries, the box needs 4"},
        {"version 2 data past the columns", flat(2, 3, 2, columns(palette, {0, 1, 0, 1, 0})),
         "Sponge: Biome data holds more entries than the box needs"},
        {"version 3 data short of the box", nested(2, 1, 2, container(palette, {0, 1, 0})),
         "Sponge: Biome data holds 3 entries, the box needs 4"},
        {"version 3 data as long as version 2's", nested(2, 2, 2, container(palette, {0, 1, 0, 1})),
         "Sponge: Biome data holds 4 entries, the box needs 8"},
        {"a VarInt past the end", nested(2, 1, 2, container(palette, {0, 1, 0, 0x81})),
         "Sponge: Biome VarInt array ended unexpectedly"},
        {"a VarInt too big", flat(1, 1, 1, columns(palette, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})),
         "Sponge: Biome VarInt is too big"},
        {"an index the palette lacks", flat(2, 1, 2, columns(palette, {0, 1, 2, 0})),
         "Sponge: Biome index 2 is not in the biome palette"},
        {"a negative index", nested(1, 1, 1, container(palette, var_ints({-1}))),
         "Sponge: Biome index -1 is not in the biome palette"},
        {"a palette entry not an Int", flat(2, 1, 2, not_int),
         "Sponge: 'BiomePalette' entry 'minecraft:plains' is not an Int"},
        {"a palette not a Compound", nested(2, 1, 2, palette_int),
         "Sponge: 'Palette' tag is not a Compound"},
        {"two names for one number", flat(1, 1, 1, columns({{"a", 0}, {"b", 0}}, {0})),
         "Sponge: 'BiomePalette' gives 0 to two biomes"},
        {"data without a palette", flat(2, 1, 2, data_alone), "Sponge: Missing 'BiomePalette' tag"},
        {"a palette without data",
         flat(2, 1, 2, [&](NbtWriter& doc) { write_palette(doc, "BiomePalette", palette); }),
         "Sponge: Missing or invalid 'BiomeData' ByteArray"},
        {"Biomes not a Compound", nested(2, 1, 2, biomes_list),
         "Sponge: 'Biomes' tag is not a Compound"},
        {"version 3 without Data", nested(2, 1, 2, no_data),
         "Sponge: Missing or invalid biome 'Data' ByteArray"},
    };
}

TEST(SpongeBiomes, MalformedBiomesFailOnlyTheirCall) {
    for (const MalformedCase& c : malformed_cases()) {
        SCOPED_TRACE(c.name);
        auto stream = stream_of(c.doc);
        const auto biomes = stream.biomes();
        ASSERT_FALSE(biomes);
        EXPECT_EQ(biomes.error(), c.error);
        // After biomes() fails, the boundary, every block, the metadata and the block entities
        // still come back. biomes() then fails again with the same message.
        const auto box = stream.boundary();
        ASSERT_TRUE(box && *box) << (box ? "no box" : box.error());
        const auto blocks = testing::read_all(stream);
        EXPECT_EQ(blocks.size(), (*box)->volume());
        EXPECT_TRUE(stream.metadata());
        EXPECT_TRUE(stream.block_entities());
        const auto later = stream.biomes();
        ASSERT_FALSE(later);
        EXPECT_EQ(later.error(), c.error);
    }
}

TEST(SpongeBiomes, ABrokenFileFailsWithItsBlockError) {
    NbtWriter doc = flat(2, 1, 2, columns({{"a", 0}}, {0, 0, 0, 0}));
    std::vector<std::uint8_t> bytes = doc.bytes();
    // Without the root's end the NBT cannot be parsed, and biomes() must report the same error
    // that boundary() does.
    bytes.resize(bytes.size() - 1);  // the root's end is missing
    SpongeSchematicInputStream stream(testing::bytes_source(bytes));
    const auto box = stream.boundary();
    ASSERT_FALSE(box);
    const auto biomes = stream.biomes();
    ASSERT_FALSE(biomes);
    EXPECT_EQ(biomes.error(), box.error());
}

// Every Sponge file of the corpus, with whether its manifest line names biomes.
std::vector<std::pair<std::string, bool>> corpus_sponge_files(const std::filesystem::path& corpus) {
    // Keeps manifest rows with at least seven fields whose seventh is "sponge"; the first field is
    // the file's path, and any field containing "Biome" marks it as having biomes.
    std::vector<std::pair<std::string, bool>> files;
    for (const auto& fields : testing::manifest_rows(corpus)) {
        if (fields.size() < 7 || fields[6] != "sponge") continue;
        const bool biomes = std::ranges::any_of(fields, [](const std::string& field) {
            return field.find("Biome") != std::string::npos;
        });
        files.emplace_back(fields[0], biomes);
    }
    return files;
}

TEST(SpongeBiomes, EveryCorpusFileGivesItsBiomes) {
    const std::filesystem::path corpus = QUBRA_CORPUS_DIR;
    if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    std::size_t files = 0, with_biomes = 0;
    for (const auto& [name, has_biomes] : corpus_sponge_files(corpus)) {
        SCOPED_TRACE(name);
        auto file = FileSource::open((corpus / name).string());
        ASSERT_TRUE(file);
        auto stream = open_schematic(std::move(*file), "SPONGE").value();
        const auto box = stream->boundary();
        if (!box) continue;  // refused as a whole, as the block reads' corpus test lists
        ++files;
        const auto biomes = stream->biomes();
        ASSERT_TRUE(biomes) << biomes.error();
        // A manifest line that names biomes requires a non-empty palette, while other files may
        // still carry biomes.
        if (has_biomes) {
            EXPECT_FALSE(biomes->palette.empty());
        }
        if (biomes->palette.empty()) continue;
        ++with_biomes;
        // A non-empty palette needs one index per block, each below the palette's size.
        EXPECT_EQ(biomes->indices.size(), (*box)->volume());
        for (const std::uint32_t index : biomes->indices)
            ASSERT_LT(index, biomes->palette.size());
    }
    EXPECT_GT(files, 0U);
    std::cout << files << " Sponge files, " << with_biomes << " with biomes\n";
}

}  // namespace
}  // namespace qubra
