/*
 * Round-trip tests for the Sponge writer. Each builds a SchematicContents with contents_of, writes
 * it with write_sponge or write_schematic in version 2 and in version 3, reads the bytes back with
 * read_back, and compares field by field through expect_same. Positions are compared relative to
 * the box minimum, because the read-back box starts at the origin. NBT values are compared as
 * their encoded bytes. Other tests check exact error strings for refused input, the list of losses
 * the writer reports, the palette numbering, and a corpus round trip that runs only when the
 * corpus directory exists.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>

#include "formats/format_table.hpp"
#include "formats/sponge/sponge_writer.hpp"
#include "io/file_source.hpp"
#include "support/contents.hpp"
#include "support/contents_view.hpp"

namespace qubra {
namespace {

using testing::contents_of;
using testing::nbt_bytes;
using testing::placed_blocks;
using testing::read_back;
using testing::version_options;

// 2 wide, 3 high, 4 long, away from the origin: any axis mixed up shows.
const Boundary kBox(-3, 60, 7, 2, 3, 4);

// Indices that differ between neighbours along every axis.
std::vector<std::uint32_t> pattern(std::uint64_t volume, std::uint32_t states) {
    // For example, with 3 states, i = 0, 1 and 2 give 0, 1 and 2, and i = 5 gives (35 + 1) % 3 =
    // 0.
    std::vector<std::uint32_t> grid(volume);
    for (std::uint64_t i = 0; i < volume; ++i)
        grid[i] = static_cast<std::uint32_t>((i * 7 + i / 5) % states);
    return grid;
}

// These helpers build NbtValue and NbtCompound objects from literals for the fixtures below.
NbtValue int_value(std::int64_t value) {
    return {TagKind::Int, value};
}
NbtValue string_value(std::string text) {
    return {TagKind::String, std::move(text)};
}
// Names and values are kept as parallel vectors in the order given, and a repeated name is not
// merged.
NbtCompound compound(std::vector<std::pair<std::string, NbtValue>> entries) {
    NbtCompound result;
    for (auto& [name, value] : entries) {
        result.names.push_back(name);
        result.values.push_back(std::move(value));
    }
    return result;
}

// The box holds 2 * 3 * 4 = 24 positions, and palette index 0 is air.
SchematicContents air_first() {
    return contents_of(kBox, {"minecraft:air", "minecraft:stone", "minecraft:oak_log[axis=y]"},
                       pattern(kBox.volume(), 3));
}

// Block entities sit at the box's two opposite corners. One entity lies far outside the box and
// has empty data; the writer keeps it, as LeavesOutWhatItCannotPlace shows.
SchematicContents with_parts() {
    SchematicContents contents = air_first();
    const BlockPosition max = kBox.max();
    contents.block_entities = {
        {{kBox.min_x, kBox.min_y, kBox.min_z},
         "minecraft:chest",
         compound({{"CustomName", string_value("low")}, {"Lock", string_value("")}})},
        {max, "minecraft:sign", compound({{"Text1", string_value("high")}})},
    };
    contents.entities = {
        {{kBox.min_x + 0.5, kBox.min_y + 1.25, kBox.min_z + 3.75},
         "minecraft:armor_stand",
         compound({{"Tags", string_value("a")}, {"Nested", {TagKind::Compound, compound({})}}})},
        {{-10.5, 0.0, 100.0}, "minecraft:item_frame", {}},
    };
    contents.metadata.offset = {{100, -64, 5}};
    return contents;
}

// The biome names of a box, x slowest: `layers` differ along y when true.
Biomes biomes_of(const Boundary& box, bool layers) {
    // Indices are appended with z fastest. When layers is false, every y of a column gets the same
    // biome.
    Biomes biomes{{"minecraft:desert", "minecraft:plains", "minecraft:river"}, {}};
    for (std::uint32_t x = 0; x < box.d_x; ++x) {
        for (std::uint32_t y = 0; y < box.d_y; ++y) {
            for (std::uint32_t z = 0; z < box.d_z; ++z)
                biomes.indices.push_back((x + 2 * z + (layers ? y : 0)) % 3);
        }
    }
    return biomes;
}

// The source key is SPONGE, so the extra entries are written back rather than reported as lost.
SchematicContents with_metadata() {
    SchematicContents contents = air_first();
    SchematicMetadata& metadata = contents.metadata;
    metadata.data_version = 3465;
    metadata.name = "Tower";
    metadata.author = "Ann";
    metadata.created = 1700000000123;
    metadata.offset = {{-200, 64, 3000}};
    // The reader puts what is left of "Metadata" last.
    metadata.extra = compound({
        {"Foo", int_value(7)},
        {"Bar", string_value("kept")},
        {"Metadata",
         {TagKind::Compound,
          compound({{"WEOffsetX", int_value(-1)}, {"RequiredMods", string_value("none")}})}},
    });
    contents.source_key = "SPONGE";
    return contents;
}

// A named factory, so each version of each case starts from new contents.
struct Case {
    std::string name;
    std::function<SchematicContents()> make;
};

// Every case runs through ReadsBackFieldByFieldInBothVersions in both versions.
const std::vector<Case> kCases = {
    {"air first", air_first},
    {"air elsewhere, twice and as cave air",
     [] {
         return contents_of(kBox,
                            {"minecraft:stone", "minecraft:air", "minecraft:dirt[snowy=false]",
                             "minecraft:cave_air", "minecraft:stone"},
                            pattern(kBox.volume(), 5));
     }},
    {"no air",
     [] {
         return contents_of(kBox, {"minecraft:stone", "mod:glass_pane[east=true,west=false]"},
                            pattern(kBox.volume(), 2));
     }},
    {"palette past one VarInt byte",
     [] {
         const Boundary box(0, 0, 0, 10, 3, 12);
         std::vector<std::string> palette = {"minecraft:air"};
         for (int i = 1; i < 300; ++i)
             palette.push_back("minecraft:b" + std::to_string(i) + "[n=" + std::to_string(i) + "]");
         std::vector<std::uint32_t> grid(box.volume());
         for (std::uint32_t i = 0; i < grid.size(); ++i)
             grid[i] = i % 300;
         return contents_of(box, palette, grid);
     }},
    {"block entities at the corners and entities", with_parts},
    {"biomes the same along y",
     [] {
         SchematicContents contents = air_first();
         contents.biomes = biomes_of(kBox, false);
         return contents;
     }},
    {"biomes that change along y",
     [] {
         SchematicContents contents = air_first();
         contents.biomes = biomes_of(kBox, true);
         return contents;
     }},
    {"metadata", with_metadata},
    {"empty box", [] { return contents_of(Boundary(4, 5, 6, 3, 0, 2), {"minecraft:air"}, {}); }},
};

using Placed =
    std::tuple<std::int64_t, std::int64_t, std::int64_t, std::string, std::vector<std::uint8_t>>;

// Coordinates are widened to 64 bits before the minimum is taken off, so the difference cannot
// overflow. Data is compared as encoded NBT bytes.
std::vector<Placed> block_entities(const SchematicContents& contents) {
    std::vector<Placed> placed;
    for (const BlockEntity& entity : contents.block_entities) {
        placed.emplace_back(entity.position.x - std::int64_t{contents.box.min_x},
                            entity.position.y - std::int64_t{contents.box.min_y},
                            entity.position.z - std::int64_t{contents.box.min_z}, entity.id,
                            nbt_bytes(entity.data));
    }
    return placed;
}

using Floating = std::tuple<double, double, double, std::string, std::vector<std::uint8_t>>;

// Entity positions are doubles and shift by the box minimum the same way.
std::vector<Floating> entities(const SchematicContents& contents) {
    std::vector<Floating> placed;
    for (const Entity& entity : contents.entities) {
        placed.emplace_back(
            entity.position[0] - contents.box.min_x, entity.position[1] - contents.box.min_y,
            entity.position[2] - contents.box.min_z, entity.id, nbt_bytes(entity.data));
    }
    return placed;
}

// The biome name of every position, x slowest; version 2 keeps each column's lowest.
std::vector<std::string> biome_names(const SchematicContents& contents, bool columns) {
    const Biomes& biomes = contents.biomes;
    const Boundary& box = contents.box;
    std::vector<std::string> names;
    if (biomes.indices.empty()) return names;
    for (std::uint64_t x = 0; x < box.d_x; ++x) {
        for (std::uint64_t y = 0; y < box.d_y; ++y) {
            for (std::uint64_t z = 0; z < box.d_z; ++z) {
                const std::uint64_t layer = columns ? 0 : y;
                names.push_back(
                    biomes.palette[biomes.indices[(x * box.d_y + layer) * box.d_z + z]]);
            }
        }
    }
    return names;
}

// Walks backward, so erasing one match leaves the indices still to visit unchanged. Every entry
// with the name is removed.
void erase(NbtCompound& compound, std::string_view name) {
    for (std::size_t i = compound.names.size(); i-- > 0;) {
        if (compound.names[i] != name) continue;
        compound.names.erase(compound.names.begin() + static_cast<std::ptrdiff_t>(i));
        compound.values.erase(compound.values.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// Extra without what the writer makes from the box and the offset, which a Sponge file holds
// as entries the reader leaves in extra: the sizes, the palette sizes, WorldEdit.Origin
// (compared as the offset) and, when asked, version 3's Offset.
NbtCompound beyond_layout(NbtCompound extra, bool without_offset) {
    for (const char* name : {"Width", "Height", "Length", "PaletteMax", "BiomePaletteMax"})
        erase(extra, name);
    if (without_offset) erase(extra, "Offset");
    NbtValue* metadata = extra.find("Metadata");
    if (metadata == nullptr) return extra;
    NbtCompound& fields = metadata->compound();
    if (NbtValue* worldedit = fields.find("WorldEdit")) {
        erase(worldedit->compound(), "Origin");
        if (worldedit->compound().names.empty()) erase(fields, "WorldEdit");
    }
    if (fields.names.empty()) erase(extra, "Metadata");
    return extra;
}

// Compares what was written with what was read back, for the given version.
void expect_same(const SchematicContents& written, const SchematicContents& read, int version) {
    EXPECT_EQ(read.box, Boundary(0, 0, 0, written.box.d_x, written.box.d_y, written.box.d_z));
    EXPECT_EQ(placed_blocks(read), placed_blocks(written));
    EXPECT_EQ(block_entities(read), block_entities(written));
    const auto got_entities = entities(read);
    const auto want_entities = entities(written);
    ASSERT_EQ(got_entities.size(), want_entities.size());
    for (std::size_t i = 0; i < got_entities.size(); ++i) {
        const auto& [x, y, z, id, data] = got_entities[i];
        const auto& [want_x, want_y, want_z, want_id, want_data] = want_entities[i];
        // Version 2 adds the offset and the reader takes it off again: an ulp may go.
        EXPECT_NEAR(x, want_x, 1e-6);
        EXPECT_NEAR(y, want_y, 1e-6);
        EXPECT_NEAR(z, want_z, 1e-6);
        EXPECT_EQ(id, want_id);
        EXPECT_EQ(data, want_data);
    }
    // The read side is taken per layer, and the written side per column in version 2, which keeps
    // only one biome per column.
    EXPECT_EQ(biome_names(read, false), biome_names(written, version == 2));
    const SchematicMetadata& want = written.metadata;
    const SchematicMetadata& got = read.metadata;
    EXPECT_EQ(got.version, version);
    // Contents without a data version read back as kDefaultDataVersion.
    EXPECT_EQ(got.data_version, want.data_version.value_or(kDefaultDataVersion));
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.author, want.author);
    EXPECT_EQ(got.created, want.created);
    EXPECT_EQ(got.offset, want.offset);
    // Version 3 writes back the Offset a version 3 file had; version 2 has no place for it.
    const bool without_offset = version == 2;
    // Both sides are reduced the same way and compared as encoded bytes, so entry order matters.
    EXPECT_EQ(nbt_bytes(beyond_layout(got.extra, without_offset)),
              nbt_bytes(beyond_layout(want.extra, without_offset)));
}

TEST(SpongeWriter, ReadsBackFieldByFieldInBothVersions) {
    for (const Case& test : kCases) {
        for (const int version : {2, 3}) {
            SCOPED_TRACE(test.name + ", version " + std::to_string(version));
            const SchematicContents contents = test.make();
            const auto file = write_schematic(contents, "SPONGE", version_options(version));
            ASSERT_TRUE(file) << file.error();
            const auto read = read_back(*file, "SPONGE");
            ASSERT_TRUE(read) << read.error();
            expect_same(contents, *read, version);
            // Only version 2 with biomes that vary along y must report exactly one loss; every
            // other case reports none.
            const bool loses_layers = version == 2 && test.name == "biomes that change along y";
            EXPECT_EQ(file->losses.size(), loses_layers ? 1U : 0U);
        }
    }
}

TEST(SpongeWriter, VersionThreeByDefaultAndNoOther) {
    // Empty options give version 3, and detection with AUTO must read the result back.
    const auto file = write_sponge(air_first(), {});
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(read_back(*file, "AUTO").value().metadata.version, 3);
    for (const int version : {1, 4}) {
        EXPECT_EQ(write_sponge(air_first(), version_options(version)).error(),
                  "SPONGE: version must be 2 or 3, not " + std::to_string(version));
    }
}

// Each side is checked against 65535, and the first too-long side found is named in the error.
TEST(SpongeWriter, RefusesSidesPast65535BeforeWriting) {
    const struct {
        Boundary box;
        std::string error;
    } cases[] = {
        {Boundary(0, 0, 0, 70000, 1, 1),
         "SPONGE: the box is 70000 blocks wide; the format holds at most 65535"},
        {Boundary(0, 0, 0, 1, 65536, 1),
         "SPONGE: the box is 65536 blocks high; the format holds at most 65535"},
        {Boundary(0, 0, 0, 1, 1, 65536),
         "SPONGE: the box is 65536 blocks long; the format holds at most 65535"},
    };
    for (const auto& [box, error] : cases) {
        const auto contents =
            contents_of(box, {"minecraft:stone"}, std::vector<std::uint32_t>(box.volume()));
        EXPECT_EQ(write_schematic(contents, "SPONGE", {}).error(), error);
    }
    // A width of exactly 65535 is written and read back with the same box.
    const Boundary widest(0, 0, 0, 65535, 1, 1);
    const auto contents =
        contents_of(widest, {"minecraft:stone"}, std::vector<std::uint32_t>(widest.volume()));
    const auto read = read_back(write_sponge(contents, {}).value(), "SPONGE").value();
    EXPECT_EQ(read.box, widest);
}

// One "minecraft:air" entry stands for every air state; the commonest state takes number 0;
// states no position holds are left out.
TEST(SpongeWriter, PaletteNumbersStatesByUse) {
    // The palette indices are cave_air 0, dirt 1, air 2, stone 3 and unused 4. The grid holds
    // stone three times, air and cave_air once each, and dirt once. So stone (3 uses) takes 0, the
    // merged air (2 uses) takes 1, dirt takes 2, and unused is dropped.
    const auto contents = contents_of(Boundary(0, 0, 0, 6, 1, 1),
                                      {"minecraft:cave_air", "minecraft:dirt", "minecraft:air",
                                       "minecraft:stone", "minecraft:unused"},
                                      {3, 0, 3, 2, 3, 1});
    for (const int version : {2, 3}) {
        SCOPED_TRACE(version);
        NbtCompound root =
            testing::written_root(write_sponge(contents, version_options(version)).value().bytes);
        // Version 3 nests the palette and data in Schematic and then Blocks; version 2 keeps them
        // at the root.
        NbtCompound* schematic = version == 3 ? &root.find("Schematic")->compound() : &root;
        NbtCompound* blocks = version == 3 ? &schematic->find("Blocks")->compound() : schematic;
        const NbtCompound& palette = blocks->find("Palette")->compound();
        EXPECT_EQ(palette.names,
                  (std::vector<std::string>{"minecraft:stone", "minecraft:air", "minecraft:dirt"}));
        EXPECT_EQ(palette.values[0].integer(), 0);
        EXPECT_EQ(palette.values[1].integer(), 1);
        EXPECT_EQ(palette.values[2].integer(), 2);
        EXPECT_EQ(blocks->find(version == 3 ? "Data" : "BlockData")->bytes(),
                  (std::vector<std::uint8_t>{0, 1, 0, 1, 0, 2}));
        if (version == 2) {
            EXPECT_EQ(schematic->find("PaletteMax")->integer(), 3);
        }
    }
}

// Another format's metadata: what has no place in a Sponge file is named, and its extra is
// not written.
TEST(SpongeWriter, NamesWhatAnotherFormatLoses) {
    // With a source key other than SPONGE, the extra entries are reported as lost and not written.
    SchematicContents contents = air_first();
    contents.source_key = "LITEMATICA";
    contents.metadata.description = "a tower";
    contents.metadata.modified = 5;
    contents.metadata.regions = {{"left", {}, {}}, {"right", {}, {}}};
    contents.metadata.extra = compound({{"Foo", int_value(1)}, {"Bar", int_value(2)}});
    const auto file = write_sponge(contents, {});
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->losses,
              (std::vector<std::string>{
                  "description: the Sponge format has no field for it",
                  "modified date: the Sponge format has no field for it",
                  "regions: 2 regions are merged into one box, their names are lost (left, right)",
                  "extra: 2 root entries of the LITEMATICA file are not carried (Foo, Bar)"}));
    const auto read = read_back(*file, "SPONGE").value();
    // Once the layout entries are set aside, nothing of the other format's extra remains.
    EXPECT_TRUE(beyond_layout(read.metadata.extra, true).names.empty());
}

// Parts a file cannot place are left out and counted: a block entity outside the box, an
// entity at no finite position, and in version 2 data entries that would pass for Pos or Id.
TEST(SpongeWriter, LeavesOutWhatItCannotPlace) {
    SchematicContents contents = with_parts();
    // An Id entry inside a block entity's data clashes with version 2's own Id field.
    contents.block_entities[0].data.names.push_back("Id");
    contents.block_entities[0].data.values.push_back(string_value("minecraft:barrel"));
    // (0, 0, 0) lies outside kBox, whose x runs from -3 to -2.
    contents.block_entities.push_back({{0, 0, 0}, "minecraft:chest", {}});
    contents.entities.push_back({{0.0, NAN, 0.0}, "minecraft:pig", {}});
    const auto file = write_sponge(contents, version_options(2));
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->losses, (std::vector<std::string>{
                                "block entities: 1 lie outside the box and are left out",
                                "block entities: 1 data entries named Pos or Id clash with "
                                "version 2's own and are left out",
                                "entities: 1 have a position that is not finite and are left out",
                            }));
    const auto read = read_back(*file, "SPONGE").value();
    // The outside chest is dropped, and the corner chest reads back without the clashing Id entry.
    ASSERT_EQ(read.block_entities.size(), 2U);
    EXPECT_EQ(read.block_entities[0].id, "minecraft:chest");
    EXPECT_EQ(read.block_entities[0].data.names, (std::vector<std::string>{"CustomName", "Lock"}));
    // The NaN pig is dropped, and the entity far outside the box is still kept.
    EXPECT_EQ(read.entities.size(), 2U);
    // Version 3, the default, has no Id clash, so only two losses remain.
    EXPECT_EQ(write_sponge(contents, {}).value().losses.size(), 2U);
}

TEST(SpongeWriter, RefusesAStateWithoutATextThatReadsBack) {
    SchematicContents contents = air_first();
    contents.palette[1] = BlockState::create("minecraft:stone", {{"a", "b c"}});
    // A property value containing a space has no state text the reader would parse back to the
    // same state.
    EXPECT_EQ(write_sponge(contents, {}).error(),
              "SPONGE: the state minecraft:stone[a=b c] has no text that reads back");
}

// Corpus files read, written in both versions and read again give the same blocks, block
// entities, entities, biomes and metadata.
std::vector<std::string> corpus_sponge_files(const std::filesystem::path& corpus) {
    // The first line of the manifest is skipped. Each later line is split on tabs, and rows whose
    // seventh field is "sponge" contribute their first field as the file name.
    std::vector<std::string> files;
    std::ifstream in(corpus / "MANIFEST.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream stream(line);
        for (std::string field; std::getline(stream, field, '\t');)
            fields.push_back(field);
        if (fields.size() > 6 && fields[6] == "sponge") files.push_back(fields[0]);
    }
    return files;
}

// Files with more than 65536 positions are not compared.
constexpr std::uint64_t kLargestCompared = 1 << 16;

TEST(SpongeWriter, CorpusFilesReadBackTheSame) {
    const std::filesystem::path corpus = QUBRA_CORPUS_DIR;
    // The test is skipped, not failed, when no corpus is present.
    if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    std::size_t compared = 0;
    for (const std::string& name : corpus_sponge_files(corpus)) {
        SCOPED_TRACE(name);
        auto stream = open_schematic(FileSource::open((corpus / name).string()).value(), "SPONGE");
        const auto box = (*stream)->boundary();
        // Files whose boundary fails, has no box, or is too large are passed over.
        if (!box || !*box || (*box)->volume() > kLargestCompared) continue;
        const auto contents = gather_contents(**stream);
        if (!contents) continue;  // a fault in its parts, as the reader tests list
        for (const int version : {2, 3}) {
            SCOPED_TRACE(version);
            const auto file = write_sponge(*contents, version_options(version));
            ASSERT_TRUE(file) << file.error();
            const auto read = read_back(*file, "SPONGE");
            ASSERT_TRUE(read) << read.error();
            expect_same(*contents, *read, version);
        }
        ++compared;
    }
    std::cout << compared << " files compared\n";
    // Passes only when more than 50 files were actually compared.
    EXPECT_GT(compared, 50U);
}

}  // namespace
}  // namespace qubra
