// The structure writer: hand-built contents and corpus files, written and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <map>

#include "common/state_text.hpp"
#include "formats/format_table.hpp"
#include "formats/structure/structure_writer.hpp"
#include "support/contents_builder.hpp"
#include "support/contents_view.hpp"

namespace qubra {
namespace {

using testing::compound;
using testing::contents_of;
using testing::patterned_contents;
using testing::string_value;

// The minimum corner is (5, -2, 7) and the sizes are 2 × 3 × 4, so the box spans x 5 to 6, y -2 to
// 0 and z 7 to 10. That is 24 positions, with (6, 0, 10) as the far corner.
const Boundary kBox(5, -2, 7, 2, 3, 4);  // away from the origin, no two sides alike
// The tests expect the box read back to start at the origin with kBox's 2 × 3 × 4 extent.
// Positions are compared relative to each box's minimum corner, so the shift changes nothing else.
const Boundary kReadBox(0, 0, 0, 2, 3, 4);

NbtValue byte_value(std::int8_t value) {
    // A Byte tag holds its number widened to int64, just as int_value does for Int tags.
    return NbtValue{TagKind::Byte, std::int64_t{value}};
}

// Block entities on two opposite corners, two on one of them; entities inside the box and
// half a block outside it.
SchematicContents with_parts(SchematicContents contents) {
    // Two entries share the minimum corner (5, -2, 7) and one sits on the far corner (6, 0, 10).
    // The shared corner is what makes the written block list one entry longer than the box's 24
    // positions.
    contents.block_entities = {
        {{5, -2, 7}, "minecraft:chest", compound({{"CustomName", string_value("Box")}})},
        {{6, 0, 10}, "minecraft:sign", compound({{"Color", string_value("red")}})},
        {{5, -2, 7}, "minecraft:chest", compound({{"Lock", string_value("key")}})},
    };
    // The armor stand lies inside the box. The item frame, at x 4.5, is half a block below min_x
    // 5; the writer still accepts it, and its blockPos is checked further down.
    contents.entities = {
        {{5.5, -1.25, 9.75}, "minecraft:armor_stand", compound({{"Invisible", byte_value(1)}})},
        {{4.5, -2.0, 7.0}, "minecraft:item_frame", compound({{"Facing", byte_value(3)}})},
    };
    return contents;
}

WriteOptions data_version(std::int64_t value) {
    WriteOptions options;
    options.data_version = value;
    return options;
}

// Writes under the MOJANG key. A failure is recorded as a test failure and yields an empty file,
// so the caller's checks still run and fail on their own instead of reading a missing value.
WrittenFile written(const SchematicContents& contents, const WriteOptions& options = {}) {
    auto file = write_schematic(contents, "MOJANG", options);
    EXPECT_TRUE(file) << file.error();
    return file ? std::move(*file) : WrittenFile{};
}

// The palettes have 3, 4, 2 and 1 states. Only the two-state palette has no air, and only the
// four-state palette holds two kinds of air; the later tests rely on this when they count states
// by palette size.
const std::vector<std::pair<std::string, std::vector<std::string>>> kPalettes = {
    {"air first",
     {"minecraft:air", "minecraft:stone", "minecraft:oak_stairs[facing=north,half=top]"}},
    {"air last, cave air between",
     {"minecraft:stone", "minecraft:cave_air", "minecraft:glass", "minecraft:air"}},
    {"no air", {"minecraft:stone", "minecraft:dirt"}},
    {"only air", {"minecraft:air"}},
};

TEST(StructureWriter, ContentsReadBackAlike) {
    for (const auto& [name, palette] : kPalettes) {
        SCOPED_TRACE(name);
        // patterned_contents uses every palette index, and with_parts adds the block entities and
        // entities.
        const SchematicContents contents = with_parts(patterned_contents(kBox, palette));
        const WrittenFile file = written(contents);
        const SchematicContents back = contents_of(file.bytes, "MOJANG");
        EXPECT_EQ(back.box, kReadBox);
        EXPECT_EQ(testing::placed_blocks(back), testing::placed_blocks(contents));
        EXPECT_EQ(testing::placed_block_entities(back), testing::placed_block_entities(contents));
        EXPECT_EQ(testing::placed_entities(back), testing::placed_entities(contents));
        // Neither the contents nor the options set a data version, so the file carries
        // kDefaultDataVersion.
        EXPECT_EQ(back.metadata.data_version, kDefaultDataVersion);
        // Nothing here lies outside what the format holds, so no loss is listed.
        EXPECT_TRUE(file.losses.empty());
    }
}

// As the game writes them: every position an entry, air one shared state, block entities
// inside their block's entry, entities with the block they stand in.
TEST(StructureWriter, WritesWhatTheGameWrites) {
    for (const auto& [name, palette] : kPalettes) {
        SCOPED_TRACE(name);
        const SchematicContents contents = with_parts(patterned_contents(kBox, palette));
        const NbtCompound root = testing::written_root(written(contents).bytes);
        const auto& states = std::get<NbtList>(root.find("palette", TagKind::List)->value).items;
        std::size_t airs = 0;
        for (const NbtValue& state : states) {
            const auto& text = std::get<std::string>(state.compound().find("Name")->value);
            airs += text == "minecraft:air" ? 1 : 0;
            // Only the stairs state has properties. The others are expected to be written without
            // any Properties entry, not with an empty one.
            EXPECT_EQ(state.compound().find("Properties") != nullptr,
                      text == "minecraft:oak_stairs");
        }
        // Of the four palettes, only the two-state one has no air.
        const bool has_air = palette.size() != 2;
        EXPECT_EQ(airs, has_air ? 1U : 0U);
        // The four-state palette holds both air and cave air, yet three states are expected, with
        // one air name: the two share one entry. Every other palette writes one state per entry.
        EXPECT_EQ(states.size(), palette.size() - (palette.size() == 4 ? 1 : 0));
        const auto& blocks = std::get<NbtList>(root.find("blocks", TagKind::List)->value).items;
        // Air positions are written too, so the count starts from the full volume of 24.
        EXPECT_EQ(blocks.size(), kBox.volume() + 1);  // two entries on one corner
        std::size_t with_nbt = 0;
        for (const NbtValue& block : blocks)
            with_nbt += block.compound().find("nbt", TagKind::Compound) != nullptr ? 1 : 0;
        // There is one nbt compound per block entity, three in all, and no other entry carries
        // one.
        EXPECT_EQ(with_nbt, 3U);
        const auto& entities = std::get<NbtList>(root.find("entities", TagKind::List)->value).items;
        // The entities are expected in the order given, so entities[1] is the item frame.
        ASSERT_EQ(entities.size(), 2U);
        const auto& block_pos =
            std::get<NbtList>(entities[1].compound().find("blockPos", TagKind::List)->value);
        EXPECT_EQ(block_pos.items[0].integer(), -1);  // 4.5 - 5 rounds down
        // The y value is -2 minus min_y -2, which puts the frame in the bottom layer.
        EXPECT_EQ(block_pos.items[1].integer(), 0);
        // The id travels inside the entity's nbt compound, not beside it.
        const NbtValue* id = entities[1].compound().find("nbt")->compound().find("id");
        EXPECT_EQ(std::get<std::string>(id->value), "minecraft:item_frame");
    }
}

// A structure with variants keeps every palette, entry for entry, and reads back with them.
TEST(StructureWriter, WritesEveryVariantPalette) {
    using testing::state_of;
    SchematicContents contents = patterned_contents(
        kBox, {"minecraft:air", "minecraft:oak_log[axis=y]", "minecraft:oak_planks"});
    // Unlike the "several palettes" case of the next test, the variants are present here, so all
    // three palettes are expected to be written with no loss listed.
    contents.metadata.palettes = 3;
    for (const std::string wood : {"spruce", "birch"}) {
        contents.variant_palettes.push_back({state_of("minecraft:air"),
                                             state_of("minecraft:" + wood + "_log[axis=y]"),
                                             state_of("minecraft:" + wood + "_planks")});
    }
    const WrittenFile file = written(contents);
    EXPECT_TRUE(file.losses.empty());

    const NbtCompound root = testing::written_root(file.bytes);
    // With variants, the root holds a "palettes" list of lists and no single "palette".
    EXPECT_EQ(root.find("palette"), nullptr);
    const auto& palettes = std::get<NbtList>(root.find("palettes", TagKind::List)->value).items;
    ASSERT_EQ(palettes.size(), 3U);
    const auto names = [](const NbtValue& palette) {
        std::vector<std::string> texts;
        for (const NbtValue& state : std::get<NbtList>(palette.value).items)
            texts.push_back(std::get<std::string>(state.compound().find("Name")->value));
        return texts;
    };
    // Each variant must equal the first palette with "oak" replaced at the same positions, so all
    // written palettes share one order. Air contains no "oak" and stays as it is.
    const auto first = names(palettes[0]);
    for (std::size_t variant = 1; variant < 3; ++variant) {
        auto expected = first;
        const std::string wood = variant == 1 ? "spruce" : "birch";
        for (std::string& text : expected) {
            if (const auto oak = text.find("oak"); oak != std::string::npos)
                text.replace(oak, 3, wood);
        }
        EXPECT_EQ(names(palettes[variant]), expected);
    }

    const SchematicContents back = contents_of(file.bytes, "MOJANG");
    EXPECT_EQ(testing::placed_blocks(back), testing::placed_blocks(contents));
    ASSERT_EQ(back.variant_palettes.size(), 2U);
    for (std::size_t variant = 0; variant < 2; ++variant) {
        // The reader's palette order need not follow the source's. Each read state is therefore
        // matched by text to its source index j, and the variant entries at i and j are compared.
        for (std::size_t i = 0; i < back.palette.size(); ++i) {
            const auto source = std::ranges::find_if(contents.palette, [&](const auto& state) {
                return state_text(*state) == state_text(*back.palette[i]);
            });
            const auto j = static_cast<std::size_t>(source - contents.palette.begin());
            EXPECT_EQ(state_text(*back.variant_palettes[variant][i]),
                      state_text(*contents.variant_palettes[variant][j]));
        }
    }
}

// What the metadata states that a structure file has no place for, one text per field.
TEST(StructureWriter, NamesWhatItCannotCarry) {
    using Change = std::function<void(SchematicContents&)>;
    // Each field that cannot be carried is reported as its name followed by this suffix.
    const std::string none = ": the structure format has none";
    // Each case changes fresh one-stone contents and lists the losses it expects.
    const std::vector<std::tuple<std::string, Change, std::vector<std::string>>> cases = {
        {"nothing", [](SchematicContents&) {}, {}},
        {"name and description",
         [](SchematicContents& c) {
             c.metadata.name = "Tower";
             c.metadata.description = "";
         },
         {"name" + none, "description" + none}},
        {"times and offset",
         [](SchematicContents& c) {
             c.metadata.created = 1;
             c.metadata.modified = 2;
             c.metadata.offset = std::array{0, 64, 0};
         },
         {"created" + none, "modified" + none, "offset" + none}},
        {"biomes",
         [](SchematicContents& c) {
             // One biome, with an index for every position.
             c.biomes = {{"minecraft:plains"}, std::vector<std::uint32_t>(kBox.volume(), 0)};
         },
         {"biomes" + none}},
        {"several palettes",
         [](SchematicContents& c) { c.metadata.palettes = 3; },
         {"palettes: only the first of 3 palettes is written"}},
        {"one palette", [](SchematicContents& c) { c.metadata.palettes = 1; }, {}},
        {"merged regions",
         [](SchematicContents& c) {
             // Two one-block regions side by side. The loss reports their count and that they were
             // merged into one.
             c.metadata.regions = {{"a", {0, 0, 0}, {1, 1, 1}}, {"b", {1, 0, 0}, {1, 1, 1}}};
         },
         {"regions: 2 regions merged into one"}},
        {"another format's entries",
         [](SchematicContents& c) {
             // Extra entries from another source's format are listed under that source's key, with
             // their names joined in order.
             c.source_key = "SPONGE";
             c.metadata.extra = compound({{"Metadata", NbtValue{TagKind::Compound, NbtCompound{}}},
                                          {"Offset", string_value("x")}});
         },
         {"extra: Metadata, Offset belong to SPONGE"}},
    };
    for (const auto& [name, change, losses] : cases) {
        SCOPED_TRACE(name);
        SchematicContents contents = patterned_contents(kBox, {"minecraft:stone"});
        change(contents);
        const WrittenFile file = written(contents);
        // Losses are compared as a list, so both the texts and their order must match.
        EXPECT_EQ(file.losses, losses);
        const SchematicContents back = contents_of(file.bytes, "MOJANG");
        // Whatever was lost does not come back: both the Offset entry and the name are absent
        // after reading.
        EXPECT_EQ(back.metadata.extra.find("Offset"), nullptr);
        EXPECT_EQ(back.metadata.name, std::nullopt);
    }
}

// The author (which 1.12's files name and the reader reads), the data version and the
// source's own root entries come back; the entries the writer states itself are its own.
TEST(StructureWriter, KeepsAuthorDataVersionAndOwnEntries) {
    // A MOJANG source and a source with an empty key are expected to keep the extra entries the
    // same way.
    for (const std::string source : {"MOJANG", ""}) {
        SCOPED_TRACE(source);
        SchematicContents contents = patterned_contents(kBox, {"minecraft:stone"});
        contents.source_key = source;
        contents.metadata.author = "Notch";
        contents.metadata.data_version = 3465;
        // The writer states size itself, and BLOCKS is expected not to return. The version and
        // note entries are expected back unchanged.
        contents.metadata.extra = compound({
            {"size", testing::int_value(9)},
            {"version", testing::int_value(1)},
            {"BLOCKS", testing::int_value(2)},
            {"note", string_value("kept")},
        });
        // The options ask for 4000, but the contents' own 3465 is expected back: the contents'
        // value wins.
        const WrittenFile file = written(contents, data_version(4000));
        // Replacing size and dropping BLOCKS are not reported as losses.
        EXPECT_TRUE(file.losses.empty());
        const SchematicContents back = contents_of(file.bytes, "MOJANG");
        EXPECT_EQ(back.box, kReadBox);
        EXPECT_EQ(back.metadata.author, "Notch");
        EXPECT_EQ(back.metadata.data_version, 3465);
        // The read side leaves out size, because it comes back as the writer's own value. The
        // source side also leaves out BLOCKS.
        EXPECT_EQ(testing::entries_by_name(back.metadata.extra, {"size"}),
                  testing::entries_by_name(contents.metadata.extra, {"size", "BLOCKS"}));
    }
    SchematicContents plain = patterned_contents(kBox, {"minecraft:stone"});
    // With no data version in the contents, the options' 4000 is used.
    const SchematicContents back = contents_of(written(plain, data_version(4000)).bytes, "MOJANG");
    EXPECT_EQ(back.metadata.data_version, 4000);
    EXPECT_EQ(back.metadata.author, std::nullopt);
}

// A box without positions: a file without blocks, read back as one.
TEST(StructureWriter, WritesAnEmptyBox) {
    SchematicContents empty;
    // The zero x size makes the volume 0, while the other two sizes stay nonzero.
    empty.box = Boundary(3, 4, 5, 0, 2, 2);
    const SchematicContents back = contents_of(written(empty).bytes, "MOJANG");
    EXPECT_EQ(back.box.volume(), 0U);
    // The palette may come back empty or with a single entry.
    EXPECT_LE(back.palette.size(), 1U);
}

TEST(StructureWriter, Refusals) {
    using Change = std::function<void(SchematicContents&, WriteOptions&)>;
    const std::vector<std::tuple<std::string, Change, std::string>> cases = {
        {"block entity outside",
         [](SchematicContents& c, WriteOptions&) {
             // An x of 7 is one past the box's max x of 6. with_parts already gave indices 0 to 2,
             // so this is block entity 3.
             c.block_entities.push_back({{7, 0, 10}, "minecraft:chest", {}});
         },
         "MOJANG: block entity 3 at 7, 0, 10 lies outside the box"},
        {"entity without a position",
         [](SchematicContents& c, WriteOptions&) { c.entities[0].position[1] = std::nan(""); },
         "MOJANG: entity 0 lies beyond the Int range"},
        {"entity far away",
         [](SchematicContents& c, WriteOptions&) { c.entities[1].position[0] = 1e12; },
         "MOJANG: entity 1 lies beyond the Int range"},
        {"data version", [](SchematicContents&, WriteOptions& o) { o.data_version = 1LL << 40; },
         "MOJANG: data version 1099511627776 does not fit in an Int"},
        {"compress level", [](SchematicContents&, WriteOptions& o) { o.compress_level = 10; },
         "MOJANG: compresslevel must be 0 to 9, not 10"},
    };
    for (const auto& [name, change, message] : cases) {
        SCOPED_TRACE(name);
        // with_parts provides the entities that the cases index.
        SchematicContents contents = with_parts(patterned_contents(kBox, {"minecraft:stone"}));
        WriteOptions options;
        change(contents, options);
        const auto file = write_schematic(contents, "MOJANG", options);
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error(), message);
    }
    // Checked before the grid is looked at.
    SchematicContents huge;
    // A size of 2^31 is one past the Int maximum, and the grid is left empty.
    huge.box = Boundary(0, 0, 0, 1U << 31, 1, 1);
    // write_structure is called without a key, yet its message still starts with MOJANG.
    const auto file = write_structure(huge, {});
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), "MOJANG: size 2147483648 x 1 x 1 does not fit in Ints");
}

// Each state of the first palette with its variants in the others.
std::map<std::string, std::vector<std::string>> variants_by_state(
    const SchematicContents& contents) {
    // Keying by state text makes the comparison ignore palette order. A text that appears twice
    // would gather both entries' variants under one key.
    std::map<std::string, std::vector<std::string>> variants;
    for (std::size_t i = 0; i < contents.palette.size(); ++i) {
        auto& texts = variants[state_text(*contents.palette[i])];
        for (const auto& variant : contents.variant_palettes)
            texts.push_back(state_text(*variant[i]));
    }
    return variants;
}

// Every structure file of the corpus the reader takes: the same blocks, block entities,
// entities, variant palettes and root entries once written.
TEST(StructureWriter, CorpusStructuresReadBackAlike) {
    const auto files = testing::corpus_files("structure");
    if (files.empty()) GTEST_SKIP() << "no corpus";
    std::size_t written_files = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const auto contents = testing::contents_of_file(path.string(), "MOJANG");
        // contents_of_file returns an error for these files, so they are passed over.
        if (!contents) continue;  // refused as a whole, as the corpus test lists
        const WrittenFile file = written(*contents);
        const SchematicContents back = contents_of(file.bytes, "MOJANG");
        EXPECT_EQ(back.box, contents->box);
        EXPECT_EQ(testing::placed_blocks(back), testing::placed_blocks(*contents));
        EXPECT_EQ(testing::placed_block_entities(back), testing::placed_block_entities(*contents));
        EXPECT_EQ(testing::placed_entities(back), testing::placed_entities(*contents));
        // A source without a data version is written with kDefaultDataVersion.
        EXPECT_EQ(back.metadata.data_version,
                  contents->metadata.data_version.value_or(kDefaultDataVersion));
        EXPECT_EQ(back.metadata.author, contents->metadata.author);
        // Unlike the hand-built test, no entry is left out here: every root entry must come back
        // with the same value.
        EXPECT_EQ(testing::entries_by_name(back.metadata.extra),
                  testing::entries_by_name(contents->metadata.extra));
        EXPECT_EQ(file.losses, std::vector<std::string>{});
        EXPECT_EQ(back.metadata.palettes, contents->metadata.palettes);
        EXPECT_EQ(variants_by_state(back), variants_by_state(*contents));
        ++written_files;
    }
    // The loop must write at least 61 corpus files.
    EXPECT_GT(written_files, 60U);
}

// Sponge files become structure files with the same blocks, block entities and entities. Some
// Sponge writers repeat the id inside the data; a structure entry holds it once.
TEST(StructureWriter, CorpusSpongeFilesBecomeStructures) {
    const auto files = testing::corpus_files("sponge");
    if (files.empty()) GTEST_SKIP() << "no corpus";
    std::size_t written_files = 0, block_entities = 0, entities = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        // Boxes of more than 50,000 positions are not read and are passed over like refused files.
        const auto contents = testing::contents_of_file(path.string(), "SPONGE", 50'000);
        if (!contents) continue;
        const WrittenFile file = written(*contents);
        const SchematicContents back = contents_of(file.bytes, "MOJANG");
        EXPECT_EQ(testing::placed_blocks(back), testing::placed_blocks(*contents));
        // Only the Sponge side leaves out its id entries, since the written structure holds the id
        // just once.
        EXPECT_EQ(testing::placed_block_entities(back),
                  testing::placed_block_entities(*contents, {"id"}));
        EXPECT_EQ(testing::placed_entities(back), testing::placed_entities(*contents, {"id"}));
        const bool biomes_lost =
            std::ranges::find(file.losses, "biomes: the structure format has none") !=
            file.losses.end();
        // The biomes loss must be listed exactly when the source had biome indices.
        EXPECT_EQ(biomes_lost, !contents->biomes.indices.empty());
        ++written_files;
        block_entities += contents->block_entities.size();
        entities += contents->entities.size();
    }
    std::cout << written_files << " files, " << block_entities << " block entities, " << entities
              << " entities\n";
    // More than 50 files must be written, and the corpus must supply at least one block entity and
    // one entity.
    EXPECT_GT(written_files, 50U);
    EXPECT_GT(block_entities, 0U);
    EXPECT_GT(entities, 0U);
}

}  // namespace
}  // namespace qubra
