/*
 * Checks QBR output from write_schematic. Each case is written and then read back through the QBR
 * reader and through AUTO detection, expecting the same box and placed blocks. Other tests compare
 * the decompressed bytes with a record stream built by the test-side writer, check that one state
 * fills a grid in one run, list the data the format drops as losses, and check the inputs it
 * refuses. A final test converts corpus files of other formats when a corpus is present.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/format_table.hpp"
#include "formats/qbr/qbr_writer.hpp"
#include "io/file_source.hpp"
#include "support/contents.hpp"
#include "support/contents_view.hpp"
#include "support/qbr_writer.hpp"
#include "support/sources.hpp"

namespace qubra {
namespace {

using testing::contents_of;
using testing::placed_blocks;
using testing::read_back;
using testing::version_options;

// grid holds one index into palette for each position of box.
struct Case {
    std::string name;
    Boundary box;
    std::vector<std::string> palette;
    std::vector<std::uint32_t> grid;
};

// Indices 1 and 4 are both stone and index 3 is cave_air, so the cases cover equal states at two
// indices and a second air-like state that the byte test shows written with air's code.
const std::vector<std::string> kStates = {"minecraft:air", "minecraft:stone",
                                          "minecraft:oak_log[axis=y]", "minecraft:cave_air",
                                          "minecraft:stone"};

// "empty box" has an x size of 0 and no grid entries; the largest-corner case ends exactly at x
// 2147483647, the highest coordinate the format holds.
const std::vector<Case> kCases = {
    {"a run", Boundary(0, 0, 0, 5, 1, 1), kStates, {1, 1, 1, 1, 2}},
    {"singles", Boundary(0, 0, 0, 4, 1, 1), kStates, {1, 2, 1, 2}},
    {"air in the middle", Boundary(0, 0, 0, 6, 1, 1), kStates, {1, 0, 3, 0, 0, 2}},
    {"air first and last", Boundary(0, 0, 0, 5, 1, 1), kStates, {0, 0, 2, 3, 0}},
    {"equal states at two indices", Boundary(0, 0, 0, 4, 1, 1), kStates, {1, 4, 4, 1}},
    {"all air", Boundary(0, 0, 0, 2, 2, 2), kStates, {0, 3, 0, 3, 0, 0, 0, 0}},
    {"empty box", Boundary(7, 8, 9, 0, 3, 2), kStates, {}},
    {"axes walked in their order",
     Boundary(-5, -64, 1000, 2, 3, 4),
     kStates,
     {1, 2, 0, 1, 1, 1, 2, 2, 0, 0, 3, 1, 4, 4, 2, 1, 0, 0, 0, 2, 1, 2, 1, 2}},
    {"a corner at the largest coordinate",
     Boundary(2147483646, -2147483648, 0, 2, 1, 1),
     kStates,
     {1, 2}},
};

TEST(QbrWriter, ReadsBackTheSameBlocksInTheSameBox) {
    for (const Case& test : kCases) {
        SCOPED_TRACE(test.name);
        const auto contents = contents_of(test.box, test.palette, test.grid);
        // Empty options mean defaults, and these contents lose nothing, so losses must be empty.
        const auto file = write_schematic(contents, "QBR", {});
        ASSERT_TRUE(file) << file.error();
        EXPECT_TRUE(file->losses.empty());
        const auto read = read_back(*file, "QBR");
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read->box, test.box);
        EXPECT_EQ(placed_blocks(*read), placed_blocks(contents));
        // Detection must pick the QBR reader from the file's bytes alone.
        const auto detected = read_back(*file, "AUTO");
        ASSERT_TRUE(detected) << detected.error();
        EXPECT_EQ(detected->source_key, "QBR");
    }
}

// The bytes themselves: the header in YZX order, each state defined once up front, a run for
// a repeat, air defined only where a block follows it, nothing after the last block.
TEST(QbrWriter, WritesRunsAndLeavesTrailingAirOut) {
    const auto contents =
        contents_of(Boundary(0, 0, 0, 9, 1, 1), kStates, {1, 1, 1, 0, 3, 2, 4, 0, 0});
    const auto file = write_schematic(contents, "QBR", {}).value();
    // The written file is compressed; decompressing it gives the raw record stream to compare.
    const auto data = testing::drain(*decompressing(testing::bytes_source(file.bytes))).value();
    // Trace of {1,1,1,0,3,2,4,0,0}: three stones become run(2,3), and air then cave_air become one
    // run of air's code 6. The oak log is single 4, and index 4's stone reuses code 2. The two
    // trailing airs write nothing, while the header's max x is 8 for 9 positions.
    const auto expected = testing::QbrWriter()
                              .header(0, 0, 0, 8, 0, 0, 3)
                              .define("minecraft:stone")
                              .define("minecraft:oak_log[axis=y]")
                              .run(2, 3)
                              .define("minecraft:air")
                              .run(6, 2)
                              .single(4)
                              .single(2)
                              .bytes();
    EXPECT_EQ(data, expected);
}

TEST(QbrWriter, ALargeUniformGridIsOneRun) {
    const Boundary box(0, 0, 0, 64, 64, 64);
    // 64*64*64 = 262144 positions, all the same state.
    const auto contents = contents_of(box, kStates, std::vector<std::uint32_t>(box.volume(), 2));
    const auto file = write_schematic(contents, "QBR", {}).value();
    const auto data = testing::drain(*decompressing(testing::bytes_source(file.bytes))).value();
    // One definition and one run whose count fits a few VarInt bytes keep the record stream this
    // short.
    EXPECT_LT(data.size(), 60U);
    EXPECT_EQ(read_back(file, "QBR").value().grid.size(), box.volume());
}

TEST(QbrWriter, NamesWhatTheFormatCannotCarry) {
    auto contents = contents_of(Boundary(3, 4, 5, 1, 1, 1), kStates, {1});
    contents.block_entities.resize(12);
    contents.entities.resize(3);
    contents.biomes = {{"minecraft:plains"}, {0}};
    contents.metadata.version = 2;
    contents.metadata.data_version = 3465;
    contents.metadata.name = "n";
    contents.metadata.offset = {{3, 4, 5}};  // the box minimum: the QBR box says it already
    contents.metadata.extra.names = {"A", "B"};
    contents.metadata.extra.values.resize(2, NbtValue{TagKind::Int, std::int64_t{1}});
    const auto file = write_schematic(contents, "QBR", {}).value();
    // The offset is absent from the list because it equals the box minimum that the header stores.
    EXPECT_EQ(file.losses,
              (std::vector<std::string>{
                  "block entities: the QBR format has none (12)",
                  "entities: the QBR format has none (3)", "biomes: the QBR format has none",
                  "metadata: the QBR format has none (data version, name, 2 extra "
                  "entries)"}));
}

TEST(QbrWriter, Refusals) {
    // Min x 2147483647 with a size of 2 puts the maximum corner at 2147483648, past a signed
    // 32-bit coordinate.
    const auto stone = contents_of(Boundary(2147483647, 0, 0, 2, 1, 1), kStates, {1, 1});
    EXPECT_EQ(write_schematic(stone, "QBR", {}).error(),
              "QBR: the box reaches x 2147483648; the format holds at most 2147483647");
    const auto fine = contents_of(Boundary(0, 0, 0, 1, 1, 1), kStates, {1});
    EXPECT_EQ(write_schematic(fine, "QBR", version_options(2)).error(),
              "QBR: version must be 1, not 2");
    EXPECT_EQ(write_schematic(fine, "QBR", WriteOptions{std::nullopt, 10, std::nullopt}).error(),
              "QBR: compresslevel must be 0 to 9, not 10");
    auto unwritable = fine;
    // A property value with a space has no state text that parses back to it, so writing ends with
    // an error.
    unwritable.palette[1] = BlockState::create("minecraft:stone", {{"a", "b c"}});
    EXPECT_EQ(write_schematic(unwritable, "QBR", {}).error(),
              "QBR: the state minecraft:stone[a=b c] has no text that reads back");
}

// Files of other formats converted to QBR keep their blocks and their box.
TEST(QbrWriter, CorpusFilesOfOtherFormatsConvert) {
    const std::filesystem::path corpus = QUBRA_CORPUS_DIR;
    // Without a corpus the test is skipped; single missing files are passed over, but at least two
    // must convert.
    if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    const std::pair<const char*, const char*> files[] = {
        {"structure/fawe__minecraft_structure.nbt", "MOJANG"},
        {"sponge/gwerneckp__v2_house.schem", "SPONGE"},
        {"litematica/a1panda__test.litematic", "LITEMATICA"},
    };
    std::size_t converted = 0;
    for (const auto& [name, key] : files) {
        SCOPED_TRACE(name);
        const auto path = corpus / name;
        if (!std::filesystem::exists(path)) continue;
        auto stream = open_schematic(FileSource::open(path.string()).value(), key).value();
        const auto contents = gather_contents(*stream);
        ASSERT_TRUE(contents) << contents.error();
        const auto file = write_schematic(*contents, "QBR", {});
        ASSERT_TRUE(file) << file.error();
        const auto read = read_back(*file, "QBR");
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read->box, contents->box);
        EXPECT_EQ(placed_blocks(*read), placed_blocks(*contents));
        EXPECT_FALSE(placed_blocks(*read).empty());
        ++converted;
    }
    EXPECT_GE(converted, 2U);
}

}  // namespace
}  // namespace qubra
