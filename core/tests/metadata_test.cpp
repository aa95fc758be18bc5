// What each format reader states beside its blocks, from hand-built files and the corpus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "formats/format_table.hpp"
#include "io/file_source.hpp"
#include "support/nbt_writer.hpp"
#include "support/sources.hpp"

namespace qubra {
namespace {

using testing::NbtWriter;
using Triple = std::array<std::int32_t, 3>;

// Gzips the bytes and opens them under the given key. value() is taken unchecked, so each file
// here must open, and failures are looked for only in metadata().
std::unique_ptr<SchematicInputStream> open_bytes(const std::vector<std::uint8_t>& bytes,
                                                 std::string_view key) {
    return open_schematic(testing::bytes_source(testing::gzip(bytes)), key).value();
}

// A hook adds entries to the root (or the named parts) of an otherwise fixed file.
using Hook = std::function<void(NbtWriter&)>;

// Hook that adds nothing.
void nothing(NbtWriter&) {}

// Sponge 2: one stone block; `root` adds root entries, `metadata` the Metadata entries.
std::vector<std::uint8_t> sponge2(const Hook& root, const Hook& metadata) {
    NbtWriter w;
    // The root is named "Schematic", with the Version 2 entries directly inside it, unlike Sponge
    // 3's nested layout.
    w.begin_compound("Schematic").int_tag("Version", 2).int_tag("DataVersion", 3465);
    w.short_tag("Width", 1).short_tag("Height", 1).short_tag("Length", 1);
    // One palette entry, stone at 0, and one BlockData byte naming it, for the 1 x 1 x 1 box.
    w.begin_compound("Palette").int_tag("minecraft:stone", 0).end_compound();
    w.byte_array("BlockData", {0});
    w.begin_list("BlockEntities", TagKind::Compound, 0).end_list();
    // Metadata is written before the root hook runs, so any root entries a hook adds follow it in
    // the file.
    w.begin_compound("Metadata");
    metadata(w);
    w.end_compound();
    root(w);
    return w.end_compound().bytes();
}

// Sponge 3, the nested layout.
std::vector<std::uint8_t> sponge3(const Hook& schematic, const Hook& metadata) {
    // An unnamed root holds the Schematic compound, and every version 3 field lives inside that
    // compound.
    NbtWriter w;
    w.begin_compound("").begin_compound("Schematic").int_tag("Version", 3);
    w.int_tag("DataVersion", 3700);
    w.short_tag("Width", 1).short_tag("Height", 1).short_tag("Length", 1);
    // In version 3, Palette and Data sit inside Blocks rather than at the top of Schematic.
    w.begin_compound("Blocks").begin_compound("Palette").int_tag("minecraft:stone", 0);
    w.end_compound().byte_array("Data", {0}).end_compound();
    w.begin_compound("Metadata");
    metadata(w);
    w.end_compound();
    // The schematic hook writes into Schematic, after Metadata.
    schematic(w);
    // Closes Schematic, then the unnamed root.
    return w.end_compound().end_compound().bytes();
}

// A Mojang structure of one stone block at 0, 0, 0 with a single palette. The hook adds root
// entries after the empty entities list.
std::vector<std::uint8_t> structure(const Hook& root) {
    NbtWriter w;
    // size is written as a List of Ints, not an Int array.
    w.begin_compound("").int_list("size", {1, 1, 1}).int_tag("DataVersion", 3465);
    w.begin_list("palette", TagKind::Compound, 1).begin_compound();
    w.string_tag("Name", "minecraft:stone").end_compound().end_list();
    w.begin_list("blocks", TagKind::Compound, 1).begin_compound();
    w.int_list("pos", {0, 0, 0}).int_tag("state", 0).end_compound().end_list();
    w.begin_list("entities", TagKind::Compound, 0).end_list();
    root(w);
    return w.end_compound().bytes();
}

// Writes a compound holding x, y and z as Ints, the layout Litematica uses for Position and Size.
void xyz(NbtWriter& w, std::string_view name, const Triple& v) {
    w.begin_compound(name).int_tag("x", v[0]).int_tag("y", v[1]).int_tag("z", v[2]);
    w.end_compound();
}

// Litematica 6 with two regions, one of negative size.
std::vector<std::uint8_t> litematica(const Hook& root, const Hook& metadata) {
    // The Metadata compound comes before Regions, and the root hook writes after Regions.
    NbtWriter w;
    w.begin_compound("").int_tag("Version", 6).int_tag("MinecraftDataVersion", 3120);
    w.begin_compound("Metadata");
    metadata(w);
    w.end_compound();
    w.begin_compound("Regions");
    // Each region gets a position, a size, a two-entry palette of air and stone, the packed states
    // and an empty TileEntities list.
    const auto region = [&](std::string_view name, const Triple& position, const Triple& size) {
        w.begin_compound(name);
        xyz(w, "Position", position);
        xyz(w, "Size", size);
        w.begin_list("BlockStatePalette", TagKind::Compound, 2);
        w.begin_compound().string_tag("Name", "minecraft:air").end_compound();
        w.begin_compound().string_tag("Name", "minecraft:stone").end_compound();
        w.end_list().long_array("BlockStates", {0b0101});
        w.begin_list("TileEntities", TagKind::Compound, 0).end_list();
        w.end_compound();
    };
    region("first", {0, 0, 0}, {1, 1, 1});
    // A negative size reaches toward lower coordinates: x runs from 5 down to 4 and z from 0 down
    // to -2. With the first region at 0, 0, 0, the lowest corner over both regions is 0, 0, -2.
    region("second", {5, 2, 0}, {-2, 1, -3});
    w.end_compound();
    root(w);
    return w.end_compound().bytes();
}

// An MCEdit file with Alpha materials: one block of id 1 with data 0, and empty TileEntities and
// Entities.
std::vector<std::uint8_t> mcedit(const Hook& root) {
    NbtWriter w;
    w.begin_compound("Schematic").short_tag("Width", 1).short_tag("Height", 1);
    w.short_tag("Length", 1).string_tag("Materials", "Alpha");
    w.byte_array("Blocks", {1}).byte_array("Data", {0});
    w.begin_list("TileEntities", TagKind::Compound, 0).end_list();
    w.begin_list("Entities", TagKind::Compound, 0).end_list();
    root(w);
    return w.end_compound().bytes();
}

// Copies the entry names in the order the compound holds them, so the tests compare order as well
// as content.
std::vector<std::string> names_of(const NbtCompound& compound) {
    return compound.names;
}

// Looks up one entry and throws naming it when it is absent, so an absent entry fails the test at
// once.
const NbtValue& entry(const NbtCompound& compound, std::string_view name) {
    const NbtValue* value = compound.find(name);
    if (value == nullptr) throw std::runtime_error("no entry " + std::string(name));
    return *value;
}

TEST(Metadata, Sponge2StatesItsFields) {
    const auto bytes = sponge2(
        [](NbtWriter& w) {
            // Offset is mapped to a field; PaletteMax has no field and should stay in extra.
            w.int_array("Offset", {10, -20, 30}).int_tag("PaletteMax", 1);
            w.begin_list("Tags", TagKind::String, 1).string_tag("", "a").end_list();
        },
        [](NbtWriter& w) {
            // Date becomes created. The WEOffset entries have no field in Sponge 2's metadata and
            // stay under Metadata in extra.
            w.string_tag("Name", "house").string_tag("Author", "ann").long_tag("Date", 1700);
            w.int_tag("WEOffsetX", -1).int_tag("WEOffsetY", -2).int_tag("WEOffsetZ", -3);
        });
    const auto metadata = open_bytes(bytes, "SPONGE")->metadata();
    ASSERT_TRUE(metadata) << metadata.error();
    EXPECT_EQ(metadata->version, 2);
    EXPECT_EQ(metadata->data_version, 3465);
    EXPECT_EQ(metadata->name, "house");
    EXPECT_EQ(metadata->author, "ann");
    // Fields the file lacks come back as nullopt, not as empty values.
    EXPECT_EQ(metadata->description, std::nullopt);
    EXPECT_EQ(metadata->created, 1700);
    EXPECT_EQ(metadata->modified, std::nullopt);
    // The offset is the root Offset as written; the WEOffset entries are not added to it.
    EXPECT_EQ(metadata->offset, (Triple{10, -20, 30}));
    EXPECT_TRUE(metadata->regions.empty());
    EXPECT_EQ(metadata->palettes, std::nullopt);
    // Nothing of the block data; the sizes, the unmapped entries and the WorldEdit offset stay.
    EXPECT_EQ(
        names_of(metadata->extra),
        (std::vector<std::string>{"Width", "Height", "Length", "PaletteMax", "Tags", "Metadata"}));
    // Tags keeps its one string item.
    EXPECT_EQ(std::get<NbtList>(entry(metadata->extra, "Tags").value).items.size(), 1u);
    // Name, Author and Date are taken out of the kept Metadata, leaving only the WEOffset entries.
    EXPECT_EQ(names_of(entry(metadata->extra, "Metadata").compound()),
              (std::vector<std::string>{"WEOffsetX", "WEOffsetY", "WEOffsetZ"}));
}

TEST(Metadata, Sponge3PlacesItsBoxAtWorldEditsOriginPlusOffset) {
    const auto bytes = sponge3(
        [](NbtWriter& w) {
            // This Offset sits inside Schematic and is added to WorldEdit's Origin below.
            w.int_array("Offset", {-1, 0, -2});
        },
        [](NbtWriter& w) {
            w.string_tag("Name", "tower").long_tag("Date", 42);
            // WorldEdit's Origin is the base point; its Version string is not checked here.
            w.begin_compound("WorldEdit").int_array("Origin", {7, 8, 9});
            w.string_tag("Version", "7.3").end_compound();
        });
    const auto metadata = open_bytes(bytes, "SPONGE")->metadata();
    ASSERT_TRUE(metadata) << metadata.error();
    EXPECT_EQ(metadata->version, 3);
    EXPECT_EQ(metadata->data_version, 3700);
    EXPECT_EQ(metadata->name, "tower");
    EXPECT_EQ(metadata->author, std::nullopt);
    EXPECT_EQ(metadata->created, 42);
    // Origin plus Offset: 7 - 1 = 6, 8 + 0 = 8, 9 - 2 = 7.
    EXPECT_EQ(metadata->offset, (Triple{6, 8, 7}));
    // Unlike Sponge 2, Offset stays among the extra entries next to the sizes, and Metadata is
    // kept.
    EXPECT_EQ(names_of(metadata->extra),
              (std::vector<std::string>{"Width", "Height", "Length", "Offset", "Metadata"}));
}

// There is no WorldEdit origin in Metadata, so the Offset alone gives no offset and stays in
// extra.
TEST(Metadata, Sponge3WithoutWorldEditStatesNoWorldPosition) {
    const auto bytes = sponge3([](NbtWriter& w) { w.int_array("Offset", {1, 2, 3}); }, nothing);
    const auto metadata = open_bytes(bytes, "SPONGE")->metadata();
    ASSERT_TRUE(metadata) << metadata.error();
    EXPECT_EQ(metadata->offset, std::nullopt);
    EXPECT_EQ(names_of(metadata->extra),
              (std::vector<std::string>{"Width", "Height", "Length", "Offset"}));
}

TEST(Metadata, StructureStatesItsFields) {
    // The lowercase author is the structure's own field; scale and extra have no field and should
    // be kept.
    const auto bytes = structure([](NbtWriter& w) {
        w.string_tag("author", "bob").double_tag("scale", 0.5);
        w.begin_compound("extra").begin_list("values", TagKind::Int, 2);
        w.int_tag("", 4).int_tag("", 5).end_list().end_compound();
    });
    const auto metadata = open_bytes(bytes, "MOJANG")->metadata();
    ASSERT_TRUE(metadata) << metadata.error();
    // A structure file carries no version, only DataVersion.
    EXPECT_EQ(metadata->version, std::nullopt);
    EXPECT_EQ(metadata->data_version, 3465);
    EXPECT_EQ(metadata->author, "bob");
    // A single palette list leaves palettes unset; only the plural form is counted.
    EXPECT_EQ(metadata->palettes, std::nullopt);
    EXPECT_EQ(metadata->offset, std::nullopt);
    // author and DataVersion are mapped, and palette, blocks and entities are left out; size is
    // kept.
    EXPECT_EQ(names_of(metadata->extra), (std::vector<std::string>{"size", "scale", "extra"}));
    const auto& size = std::get<NbtList>(entry(metadata->extra, "size").value).items;
    ASSERT_EQ(size.size(), 3u);
    // Kept entries keep their tag kinds: size's items are integers, scale is a Double, and the
    // nested list holds Ints.
    EXPECT_EQ(size[2].integer(), 1);
    EXPECT_EQ(std::get<double>(entry(metadata->extra, "scale").value), 0.5);
    const auto& values =
        std::get<NbtList>(entry(entry(metadata->extra, "extra").compound(), "values").value);
    ASSERT_EQ(values.items.size(), 2u);
    EXPECT_EQ(values.items[1].integer(), 5);
}

TEST(Metadata, StructureCountsItsPalettes) {
    NbtWriter w;
    w.begin_compound("").int_list("size", {1, 1, 1});
    // palettes is a List of Lists, one stone palette each, in place of a single palette list.
    w.begin_list("palettes", TagKind::List, 3);
    for (int i = 0; i < 3; ++i) {
        w.begin_list("", TagKind::Compound, 1).begin_compound();
        w.string_tag("Name", "minecraft:stone").end_compound().end_list();
    }
    w.end_list().begin_list("blocks", TagKind::Compound, 1).begin_compound();
    w.int_list("pos", {0, 0, 0}).int_tag("state", 0).end_compound().end_list();
    const auto metadata = open_bytes(w.end_compound().bytes(), "MOJANG")->metadata();
    ASSERT_TRUE(metadata) << metadata.error();
    EXPECT_EQ(metadata->palettes, 3);
    // This file has no DataVersion, so data_version is nullopt.
    EXPECT_EQ(metadata->data_version, std::nullopt);
    EXPECT_EQ(names_of(metadata->extra), (std::vector<std::string>{"size"}));
}

TEST(Metadata, LitematicaStatesItsFields) {
    // SubVersion at the root has no field and should land in extra.
    const auto bytes = litematica([](NbtWriter& w) { w.int_tag("SubVersion", 1); },
                                  [](NbtWriter& w) {
                                      w.string_tag("Name", "farm").string_tag("Author", "cy");
                                      w.string_tag("Description", "d");
                                      w.long_tag("TimeCreated", 1000);
                                      w.long_tag("TimeModified", 2000);
                                      // RegionCount has no field and stays under the kept
                                      // Metadata.
                                      w.int_tag("RegionCount", 2);
                                  });
    const auto metadata = open_bytes(bytes, "LITEMATICA")->metadata();
    ASSERT_TRUE(metadata) << metadata.error();
    EXPECT_EQ(metadata->version, 6);
    EXPECT_EQ(metadata->data_version, 3120);
    EXPECT_EQ(metadata->name, "farm");
    EXPECT_EQ(metadata->author, "cy");
    EXPECT_EQ(metadata->description, "d");
    EXPECT_EQ(metadata->created, 1000);
    EXPECT_EQ(metadata->modified, 2000);
    // The second region spans x 4..5, y 2, z -2..0.
    EXPECT_EQ(metadata->offset, (Triple{0, 0, -2}));
    // Regions come in file order, with their position and size as written, negative sizes
    // included.
    ASSERT_EQ(metadata->regions.size(), 2u);
    EXPECT_EQ(metadata->regions[0].name, "first");
    EXPECT_EQ(metadata->regions[1].name, "second");
    EXPECT_EQ(metadata->regions[1].position, (Triple{5, 2, 0}));
    EXPECT_EQ(metadata->regions[1].size, (Triple{-2, 1, -3}));
    EXPECT_EQ(names_of(metadata->extra), (std::vector<std::string>{"SubVersion", "Metadata"}));
    EXPECT_EQ(names_of(entry(metadata->extra, "Metadata").compound()),
              (std::vector<std::string>{"RegionCount"}));
}

TEST(Metadata, MCEditStatesWorldEditsOrigin) {
    const auto bytes = mcedit([](NbtWriter& w) {
        // The WEOrigin triple gives the offset as it stands; the WEOffset entries are not added to
        // it.
        w.int_tag("WEOriginX", 100).int_tag("WEOriginY", 64).int_tag("WEOriginZ", -100);
        w.int_tag("WEOffsetX", 1).int_tag("WEOffsetY", 2).int_tag("WEOffsetZ", 3);
        // SchematicaMapping is not among the extra entries the test expects.
        w.begin_compound("SchematicaMapping").short_tag("minecraft:stone", 1).end_compound();
    });
    const auto metadata = open_bytes(bytes, "MCEDIT")->metadata();
    ASSERT_TRUE(metadata) << metadata.error();
    EXPECT_EQ(metadata->version, std::nullopt);
    EXPECT_EQ(metadata->data_version, std::nullopt);
    EXPECT_EQ(metadata->offset, (Triple{100, 64, -100}));
    EXPECT_EQ(names_of(metadata->extra),
              (std::vector<std::string>{"WEOffsetX", "WEOffsetY", "WEOffsetZ"}));
}

// A file whose blocks read but whose metadata must fail. It holds a label for the trace, the
// format key, the bytes and the exact error.
struct Malformed {
    std::string label;
    std::string key;
    std::vector<std::uint8_t> bytes;
    std::string message;
};

// Each case breaks one metadata entry by its kind or its count, and the error names the reader and
// the tag.
std::vector<Malformed> malformed() {
    return {
        {"offset of two", "SPONGE",
         sponge2(
             [](NbtWriter& w) {
                 w.int_array("Offset", {1, 2});
             },
             nothing),
         "Sponge: 'Offset' tag is not an Int array of 3"},
        {"offset as list", "SPONGE",
         sponge2(
             [](NbtWriter& w) {
                 // An Int list of three is refused as well, because the kind must be an Int array.
                 w.int_list("Offset", {1, 2, 3});
             },
             nothing),
         "Sponge: 'Offset' tag is not an Int array of 3"},
        {"name as int", "SPONGE", sponge2(nothing, [](NbtWriter& w) { w.int_tag("Name", 1); }),
         "Sponge: 'Name' tag is not a String"},
        {"origin of four", "SPONGE",
         sponge3(nothing,
                 [](NbtWriter& w) {
                     // An Origin with four values fails just as an Offset of two does.
                     w.begin_compound("WorldEdit").int_array("Origin", {1, 2, 3, 4});
                     w.end_compound();
                 }),
         "Sponge: 'Origin' tag is not an Int array of 3"},
        {"data version as string", "MOJANG",
         structure([](NbtWriter& w) { w.string_tag("DataVersion", "1"); }),
         "Mojang: 'DataVersion' tag is not an integer"},
        {"metadata as int", "LITEMATICA",
         litematica([](NbtWriter& w) { w.int_tag("Metadata", 1); }, nothing),
         "Litematica: 'Metadata' tag is not a Compound"},
        {"time as string", "LITEMATICA",
         litematica(nothing, [](NbtWriter& w) { w.string_tag("TimeCreated", "now"); }),
         "Litematica: 'TimeCreated' tag is not an integer"},
        {"origin without z", "MCEDIT",
         mcedit([](NbtWriter& w) { w.int_tag("WEOriginX", 1).int_tag("WEOriginY", 2); }),
         "MCEdit: 'WEOriginX', 'WEOriginY' and 'WEOriginZ' tags are not all present"},
    };
}

// A broken metadata entry must not stop the block read, and the error must be the same before and
// after reading.
TEST(Metadata, AMalformedEntryFailsMetadataAlone) {
    for (const Malformed& item : malformed()) {
        SCOPED_TRACE(item.label);
        auto stream = open_bytes(item.bytes, item.key);
        const auto metadata = stream->metadata();
        ASSERT_FALSE(metadata);
        EXPECT_EQ(metadata.error(), item.message);
        // The blocks still read to the end.
        const auto blocks = stream->read_to_end_into_vec();
        ASSERT_TRUE(blocks) << blocks.error();
        // At least one block comes back, the file's single one.
        EXPECT_GE(blocks->size(), 1u);
        // metadata() gives the same failure after the blocks have been read.
        EXPECT_EQ(stream->metadata().error(), item.message);
    }
}

struct Wellformed {
    std::string key;
    std::vector<std::uint8_t> bytes;
};

// One well-formed file per reader and layout, which gives two for Sponge.
std::vector<Wellformed> wellformed() {
    return {
        {"SPONGE", sponge2(
                       [](NbtWriter& w) {
                           w.int_array("Offset", {1, 2, 3});
                       },
                       [](NbtWriter& w) { w.string_tag("Name", "n"); })},
        {"SPONGE", sponge3(nothing, [](NbtWriter& w) { w.string_tag("Author", "a"); })},
        {"MOJANG", structure([](NbtWriter& w) { w.string_tag("author", "a"); })},
        {"LITEMATICA", litematica(nothing, [](NbtWriter& w) { w.string_tag("Name", "n"); })},
        {"MCEDIT", mcedit([](NbtWriter& w) {
             w.int_tag("WEOriginX", 1).int_tag("WEOriginY", 2).int_tag("WEOriginZ", 3);
         })},
    };
}

// Compares the fields metadata compares by value; `extra` by its names.
void expect_same(const SchematicMetadata& a, const SchematicMetadata& b) {
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.data_version, b.data_version);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.author, b.author);
    EXPECT_EQ(a.created, b.created);
    EXPECT_EQ(a.offset, b.offset);
    // Regions are compared by count only, and description and modified are not compared.
    EXPECT_EQ(a.regions.size(), b.regions.size());
    EXPECT_EQ(a.palettes, b.palettes);
    // extra is compared only by its entry names.
    EXPECT_EQ(a.extra.names, b.extra.names);
}

TEST(Metadata, TheSameBeforeBetweenAndAfterReadsAndThroughDetection) {
    for (const Wellformed& item : wellformed()) {
        SCOPED_TRACE(item.key);
        auto untouched = open_bytes(item.bytes, item.key);
        // A separate, untouched stream gives the number of blocks a full read yields.
        const auto reference = untouched->read_to_end_into_vec();
        ASSERT_TRUE(reference) << reference.error();

        auto stream = open_bytes(item.bytes, item.key);
        const auto before = stream->metadata();
        ASSERT_TRUE(before) << before.error();
        Batch batch;
        // Reads a first part, so that metadata is asked for in the middle of the read.
        ASSERT_FALSE(stream->read(batch, 1).is_error());
        const auto between = stream->metadata();
        ASSERT_TRUE(between) << between.error();
        const auto rest = stream->read_to_end_into_vec();
        ASSERT_TRUE(rest) << rest.error();
        // The first part plus the rest must match the untouched full read in size, so asking for
        // metadata took no blocks.
        batch.insert(batch.end(), rest->begin(), rest->end());
        EXPECT_EQ(batch.size(), reference->size());
        const auto after = stream->metadata();
        ASSERT_TRUE(after) << after.error();
        expect_same(*before, *between);
        // Metadata asked for before, between and after reading must match.
        expect_same(*before, *after);

        // "AUTO" detects the format from the bytes, and its metadata must match that of the stream
        // opened by key.
        auto detected = open_bytes(item.bytes, "AUTO");
        const auto through_auto = detected->metadata();
        ASSERT_TRUE(through_auto) << through_auto.error();
        expect_same(*before, *through_auto);
    }
}

}  // namespace
}  // namespace qubra
