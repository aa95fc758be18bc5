// The Bedrock structure writer: hand-built contents and corpus files, written and read back.
#include <gtest/gtest.h>

#include <functional>

#include "formats/format_table.hpp"
#include "formats/mcstructure/mcstructure_document.hpp"
#include "formats/mcstructure/mcstructure_writer.hpp"
#include "io/bytes_source.hpp"
#include "io/file_source.hpp"
#include "support/contents_builder.hpp"
#include "support/contents_view.hpp"

namespace qubra {
namespace {

using testing::compound;
using testing::contents_of;
using testing::int_value;
using testing::nbt_text;
using testing::patterned_contents;
using testing::string_value;

// Sizes 2, 3 and 4 in x, y and z give 24 positions, so an axis mixed up in the stored order shows
// up as a wrong index instead of passing unnoticed.
const Boundary kBox(0, 0, 0, 2, 3, 4);  // no two sides alike
// World origin of the hand-built contents. Written positions below are this plus the local one, so
// the chest at 1, 2, 3 is expected at 101, -58, 203.
const std::array<std::int32_t, 3> kOrigin = {100, -60, 200};

// Builds a Byte-kind value, with its number widened to the 64 bits the NbtValue constructor here
// takes.
NbtValue byte_value(std::int8_t value) {
    return NbtValue{TagKind::Byte, std::int64_t{value}};
}

// Writes through the format table under the key "MCSTRUCTURE" with no options. On failure the
// expectation records the error and an empty WrittenFile comes back, so the test fails on its
// later checks instead of stopping here.
WrittenFile written(const SchematicContents& contents) {
    auto file = write_schematic(contents, "MCSTRUCTURE", {});
    EXPECT_TRUE(file) << file.error();
    return file ? std::move(*file) : WrittenFile{};
}

// Reads the raw document from any byte source. As with written, a failed read is recorded and an
// empty document is returned, so later checks report what is absent.
McstructureDocument document_of(std::unique_ptr<ByteSource> source) {
    auto document = read_mcstructure_document(std::move(source));
    EXPECT_TRUE(document) << document.error();
    return document ? std::move(*document) : McstructureDocument{};
}

// Follows the names from the root, looking each one up in the last compound stepped into; a value
// that is not a Compound leaves the current compound as it was. It throws naming the first absent
// entry, and the result is the value of the last name, so the list needs at least one name.
const NbtValue& at_path(const NbtCompound& root, std::initializer_list<std::string_view> names) {
    const NbtCompound* compound = &root;
    const NbtValue* value = nullptr;
    for (const std::string_view name : names) {
        value = compound->find(name);
        if (value == nullptr) throw std::runtime_error("no " + std::string(name));
        if (value->kind == TagKind::Compound) compound = &value->compound();
    }
    return *value;
}

// Takes the items of a List value; std::get throws std::bad_variant_access when the value holds
// anything else, which fails the test instead of reading wrong data.
const std::vector<NbtValue>& items(const NbtValue& value) {
    return std::get<NbtList>(value.value).items;
}

// Each layer as stored, every index replaced by the text of the palette entry it names (its
// typed `states` and `version`), "-1" for none: what the file says, whatever the palette's order.
std::vector<std::vector<std::string>> resolved_layers(const McstructureDocument& document) {
    // Indices in both layers refer to this one palette, the "default" one under structure.
    const auto& palette =
        items(at_path(document.root, {"structure", "palette", "default", "block_palette"}));
    std::vector<std::vector<std::string>> layers;
    // A document without layers yields no layers at all, so a comparison against it sees an empty
    // vector.
    for (const auto& layer : document.layers.value_or(std::vector<std::vector<std::int32_t>>{})) {
        auto& resolved = layers.emplace_back();
        resolved.reserve(layer.size());
        // Negative indices, the file's mark for no block, become "-1". Any other index is replaced
        // by the text of its entry, so two files whose palettes are ordered differently still
        // compare equal.
        for (const std::int32_t index : layer)
            resolved.push_back(index < 0 ? "-1" : nbt_text(palette[index]));
    }
    return layers;
}

// Every Bedrock structure of the corpus: the same entries at every position of both layers,
// no block where there was none, the same block entities, entities, origin and root entries.
TEST(McstructureWriter, CorpusStructuresReadBackAlike) {
    // Files are listed from the format's corpus folder; an empty list skips the test instead of
    // passing it.
    const auto files = testing::corpus_files("mcstructure");
    if (files.empty()) GTEST_SKIP() << "no corpus";
    std::size_t written_files = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const auto contents = testing::contents_of_file(path.string(), "MCSTRUCTURE");
        if (!contents) continue;  // refused as a whole, as the corpus test lists
        const WrittenFile file = written(*contents);
        // Corpus structures are expected to be written without any loss, so every field they carry
        // must have a place in the format.
        EXPECT_EQ(file.losses, std::vector<std::string>{});
        auto source = FileSource::open(path.string());
        ASSERT_TRUE(source);
        // The original file is read straight from disk rather than through SchematicContents, so
        // the comparison is with what it really stored.
        auto before = resolved_layers(document_of(std::move(*source)));
        const auto after = resolved_layers(document_of(std::make_unique<BytesSource>(file.bytes)));
        // Written files carry two layers, as the tests below expect even when no second layer is
        // given. A one-layer source therefore gets a second layer of "-1" entries, as long as its
        // first, before comparing.
        if (before.size() == 1) before.emplace_back(before[0].size(), "-1");
        EXPECT_EQ(after, before);

        // Reading the written bytes back through the format's reader checks the contents side as
        // well as the raw layers.
        const SchematicContents back = contents_of(file.bytes, "MCSTRUCTURE");
        EXPECT_EQ(back.box, contents->box);
        EXPECT_EQ(testing::placed_blocks(back), testing::placed_blocks(*contents));
        EXPECT_EQ(testing::placed_block_entities(back), testing::placed_block_entities(*contents));
        EXPECT_EQ(testing::placed_entities(back), testing::placed_entities(*contents));
        // Origin and version must survive the round trip, and extra root entries are compared by
        // name through entries_by_name.
        EXPECT_EQ(back.metadata.offset, contents->metadata.offset);
        EXPECT_EQ(back.metadata.version, contents->metadata.version);
        EXPECT_EQ(testing::entries_by_name(back.metadata.extra),
                  testing::entries_by_name(contents->metadata.extra));
        ++written_files;
    }
    // More than 40 files must have gone through, so a corpus whose files are all skipped above
    // cannot let the test pass empty.
    EXPECT_GT(written_files, 40U);
}

// Contents over the 2 x 3 x 4 box: a palette whose states' texts are typed when written, a
// second layer of water under one block, a block entity and an entity.
SchematicContents hand_built() {
    // Palette indices 0 to 4, in this order. Index 3 carries a true flag and a number, to check
    // which tag kinds the written states get.
    SchematicContents contents =
        patterned_contents(kBox, {"minecraft:air", "minecraft:stone", "minecraft:wool[color=red]",
                                  "minecraft:oak_stairs[upside_down_bit=true,weirdo_direction=3]",
                                  "minecraft:water[liquid_depth=0]"});
    // The second layer starts with index 0, air, at every position. The test below expects all of
    // these to be written as -1, so air in that layer counts as no block.
    contents.second_layer = IndexGrid::zeros(kBox.volume(), contents.palette.size());
    // Only grid position 5 gets water, index 4. Since the grid runs x fastest, then z, then y,
    // that is the single position the check below finds stored in the second layer.
    contents.second_layer.visit([](auto& values) { values[5] = 4; });
    contents.metadata.offset = kOrigin;
    // The chest sits at 1, 2, 3, whose stored index is (1 * 3 + 2) * 4 + 3 = 23; that number
    // becomes the key of its entry in block_position_data.
    contents.block_entities = {
        {{1, 2, 3}, "Chest", compound({{"CustomName", string_value("Box")}})}};
    // The entity's position is fractional. Written, it becomes kOrigin plus this, 100.5, -58.75,
    // 203.75, as Floats.
    contents.entities = {
        {{0.5, 1.25, 3.75}, "minecraft:armor_stand", compound({{"Invisible", byte_value(1)}})}};
    return contents;
}

// As the game writes them: the kinds of every entry, positions z fastest, world positions.
TEST(McstructureWriter, WritesWhatTheGameWrites) {
    const SchematicContents contents = hand_built();
    const McstructureDocument document =
        document_of(std::make_unique<BytesSource>(written(contents).bytes));
    const NbtCompound& root = document.root;
    // Root entries: format_version, size as x, y, z, and the world origin taken from
    // metadata.offset.
    EXPECT_EQ(nbt_text(*root.find("format_version")), "1");
    EXPECT_EQ(nbt_text(*root.find("size")), "[2,3,4]");
    EXPECT_EQ(nbt_text(*root.find("structure_world_origin")), "[100,-60,200]");
    const auto& palette =
        items(at_path(root, {"structure", "palette", "default", "block_palette"}));
    // Five palette states give five entries, none merged or dropped.
    ASSERT_EQ(palette.size(), 5U);
    // Finds an entry by its name and gives its full text. It returns "none" when there is no
    // match, so an absent entry fails the comparison instead of dereferencing nothing.
    const auto entry = [&](std::string_view name) {
        for (const NbtValue& value : palette) {
            if (std::get<std::string>(value.compound().find("name")->value) == name)
                return nbt_text(value);
        }
        return std::string("none");
    };
    // The state text "true" is written as the Byte 1b and "3" as an Int, and every entry carries
    // the same version number.
    EXPECT_EQ(entry("minecraft:oak_stairs"),
              "{name:\"minecraft:oak_stairs\",states:{upside_down_bit:1b,weirdo_direction:3},"
              "version:17959425}");
    // Text that is neither a flag nor a number gives a String.
    EXPECT_EQ(entry("minecraft:wool"),
              "{name:\"minecraft:wool\",states:{color:\"red\"},version:17959425}");
    // A state without properties still gets an empty states compound.
    EXPECT_EQ(entry("minecraft:air"), "{name:\"minecraft:air\",states:{},version:17959425}");

    ASSERT_TRUE(document.layers);
    // Two layers are written even though only position 5 holds a second block.
    ASSERT_EQ(document.layers->size(), 2U);
    const auto& first = (*document.layers)[0];
    const auto& second = (*document.layers)[1];
    ASSERT_EQ(first.size(), kBox.volume());
    // Walks every position and checks the name of the first layer's entry against the grid's state
    // at that position.
    contents.grid.visit([&](const auto& values) {
        for (std::int32_t x = 0; x < 2; ++x) {
            for (std::int32_t y = 0; y < 3; ++y) {
                for (std::int32_t z = 0; z < 4; ++z) {
                    // The stored index runs z fastest: x 0, y 1, z 0 is (0 * 3 + 1) * 4 + 0 = 4.
                    const std::size_t stored = static_cast<std::size_t>((x * 3 + y) * 4 + z);
                    // The same position in the grid, which runs x fastest, is (1 * 4 + 0) * 2 + 0
                    // = 8.
                    const auto& state = *contents.palette[values[(y * 4 + z) * 2 + x]];
                    EXPECT_EQ(std::get<std::string>(
                                  palette[first[stored]].compound().find("name")->value),
                              state.name());
                    // Grid position 5 is x 1, y 0, z 2: stored at 1 * 12 + 2.
                    EXPECT_EQ(second[stored] >= 0, stored == 14);
                }
            }
        }
    });

    const NbtValue& data =
        at_path(root, {"structure", "palette", "default", "block_position_data"});
    // block_position_data is keyed by stored index. The entry keeps its id and CustomName and gets
    // world x, y, z: 1 + 100, 2 - 60, 3 + 200.
    EXPECT_EQ(nbt_text(data),
              "{23:{block_entity_data:{id:\"Chest\",CustomName:\"Box\",x:101,y:-58,z:203}}}");
    const auto& entities = items(at_path(root, {"structure", "entities"}));
    ASSERT_EQ(entities.size(), 1U);
    // The entity's own entries come first, then identifier and a Pos list of Floats shifted by the
    // origin.
    EXPECT_EQ(nbt_text(entities[0]),
              "{Invisible:1b,identifier:\"minecraft:armor_stand\","
              "Pos:[100.500000f,-58.750000f,203.750000f]}");

    // The reader gives a Byte's number, not the text it was written from.
    SchematicContents expected = contents;
    // Only index 3 changes: the written Byte comes back as the number 1, and weirdo_direction's
    // Int comes back as 3.
    expected.palette[3] =
        testing::state_of("minecraft:oak_stairs[upside_down_bit=1,weirdo_direction=3]");
    // Writes again and reads back through the format reader instead of the raw document.
    const SchematicContents back = contents_of(written(contents).bytes, "MCSTRUCTURE");
    EXPECT_EQ(testing::placed_blocks(back), testing::placed_blocks(expected));
    // Block entities and entities read back are compared against the unchanged contents.
    EXPECT_EQ(testing::placed_block_entities(back), testing::placed_block_entities(contents));
    EXPECT_EQ(testing::placed_entities(back), testing::placed_entities(contents));
    // The origin comes back in metadata.offset.
    EXPECT_EQ(back.metadata.offset, kOrigin);
}

// Entries the source stored come back as they were, their tag kinds and version with them;
// positions without a block stay -1 beside stored air.
TEST(McstructureWriter, KeepsStoredEntriesAndNoBlock) {
    // Indices 0 and 2 are both air. Only index 0 is marked as no block below, so the two must be
    // told apart in the written file.
    SchematicContents contents =
        patterned_contents(kBox, {"minecraft:air", "minecraft:lever[open_bit=1,level=2]",
                                  "minecraft:air", "minecraft:sand[sand_type=normal]"});
    // With index 0 as no_block, its positions are written as -1, while index 2's positions are
    // stored as air.
    contents.no_block = 0;
    // A stored entry as a source might hold it: open_bit is a Byte, level is a Short rather than
    // the Int the writer gives a number, and the version is its own.
    const NbtCompound lever = compound(
        {{"name", string_value("minecraft:lever")},
         {"states", NbtValue{TagKind::Compound,
                             compound({{"open_bit", byte_value(1)},
                                       {"level", NbtValue{TagKind::Short, std::int64_t{2}}}})}},
         {"version", int_value(17825808)}});
    // stored_states ties palette entry 1 to this compound. The expected counts require it to be
    // written unchanged rather than rebuilt from the state text.
    contents.stored_states = {{contents.palette[1], lever}};
    const McstructureDocument document =
        document_of(std::make_unique<BytesSource>(written(contents).bytes));
    const auto layers = resolved_layers(document);
    ASSERT_EQ(layers.size(), 2U);
    std::map<std::string, std::size_t> counts;
    // Counting texts makes the check independent of where each index sits in the pattern.
    for (const std::string& text : layers[0])
        ++counts[text];
    // 24 positions / 4 = 6. The expected map assumes patterned_contents gives each of the four
    // indices 6 positions.
    const std::size_t quarter = kBox.volume() / 4;
    EXPECT_EQ(counts, (std::map<std::string, std::size_t>{
                          {"-1", quarter},
                          {"{name:\"minecraft:air\",states:{},version:17959425}", quarter},
                          {nbt_text(NbtValue{TagKind::Compound, lever}), quarter},
                          {"{name:\"minecraft:sand\",states:{sand_type:\"normal\"},"
                           "version:17959425}",
                           quarter}}));
    // No second layer was given, so every position of the written second layer is -1.
    EXPECT_EQ(layers[1], std::vector<std::string>(kBox.volume(), "-1"));
}

// Java's block states are not Bedrock's: converting between the editions is refused before
// anything is written, either way.
TEST(McstructureWriter, RefusesTheOtherEdition) {
    // Each case gives a source key, a target key and the exact refusal. The cases run from
    // Java-side keys to MCSTRUCTURE and from MCSTRUCTURE to Java-side targets, and each message
    // starts with the target key.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"SPONGE", "MCSTRUCTURE",
         "MCSTRUCTURE: converting from SPONGE needs a translation of Java block states to "
         "Bedrock's, which qubra does not have"},
        {"MCEDIT", "MCSTRUCTURE",
         "MCSTRUCTURE: converting from MCEDIT needs a translation of Java block states to "
         "Bedrock's, which qubra does not have"},
        {"MCSTRUCTURE", "MOJANG",
         "MOJANG: converting from MCSTRUCTURE needs a translation of Bedrock block states to "
         "Java's, which qubra does not have"},
        {"MCSTRUCTURE", "QBR",
         "QBR: converting from MCSTRUCTURE needs a translation of Bedrock block states to "
         "Java's, which qubra does not have"},
        {"MCSTRUCTURE", "LITEMATICA",
         "LITEMATICA: converting from MCSTRUCTURE needs a translation of Bedrock block states "
         "to Java's, which qubra does not have"},
    };
    for (const auto& [source, target, message] : cases) {
        SCOPED_TRACE(source + " to " + target);
        SchematicContents contents = patterned_contents(kBox, {"minecraft:stone"});
        // source_key tells the writer which format the contents came from; the blocks themselves
        // are plain stone.
        contents.source_key = source;
        const auto file = write_schematic(contents, target, {});
        // The write is refused even for stone, so the check rests on the keys alone, not on the
        // states.
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error(), message);
    }
    // A Bedrock source or an empty key is written without refusal.
    for (const std::string source : {"MCSTRUCTURE", ""}) {
        SchematicContents contents = patterned_contents(kBox, {"minecraft:stone"});
        contents.source_key = source;
        EXPECT_TRUE(write_schematic(contents, "MCSTRUCTURE", {}));
    }
}

// What the format has no place for, one text per field, and what it cannot hold at all.
TEST(McstructureWriter, NamesLossesAndLimits) {
    using Change = std::function<void(SchematicContents&)>;
    // Each loss text is a field name followed by this suffix.
    const std::string none = ": MCSTRUCTURE has none";
    // Each case has a label, a change to plain stone contents, and the losses expected, in order.
    const std::vector<std::tuple<std::string, Change, std::vector<std::string>>> cases = {
        {"nothing", [](SchematicContents&) {}, {}},
        {"name and times",
         [](SchematicContents& c) {
             // name and created are reported as separate losses, in that order.
             c.metadata.name = "Tower";
             c.metadata.created = 1;
         },
         {"name" + none, "created" + none}},
        {"biomes",
         [](SchematicContents& c) {
             // One biome name with every position at index 0; biomes are reported as a single
             // loss.
             c.biomes = {{"minecraft:plains"}, std::vector<std::uint32_t>(kBox.volume(), 0)};
         },
         {"biomes" + none}},
        {"root entries of its own",
         [](SchematicContents& c) {
             // Extra root entries are written without a loss and come back by name, as checked
             // after each case.
             c.metadata.extra = compound({{"note", int_value(1)}});
         },
         {}},
    };
    for (const auto& [name, change, losses] : cases) {
        SCOPED_TRACE(name);
        SchematicContents contents = patterned_contents(kBox, {"minecraft:stone"});
        change(contents);
        const WrittenFile file = written(contents);
        // Losses compare as an ordered vector, so both the texts and their order matter.
        EXPECT_EQ(file.losses, losses);
        const SchematicContents back = contents_of(file.bytes, "MCSTRUCTURE");
        EXPECT_EQ(testing::entries_by_name(back.metadata.extra),
                  testing::entries_by_name(contents.metadata.extra));
    }

    // 65536 * 32768 * 1 = 2147483648 positions, one past 2147483647. The second box's width of
    // 2147483648 already exceeds an Int, and is reported even though its height of 0 leaves no
    // positions.
    const std::vector<std::pair<Boundary, std::string>> too_large = {
        {Boundary(0, 0, 0, 1U << 16, 1U << 15, 1),
         "MCSTRUCTURE: a box of 65536 x 32768 x 1 holds 2147483648 positions, more than the "
         "2147483647 a list holds"},
        {Boundary(0, 0, 0, 1U << 31, 0, 1),
         "MCSTRUCTURE: size 2147483648 x 0 x 1 does not fit in Ints"},
    };
    for (const auto& [box, message] : too_large) {
        SchematicContents huge;
        huge.box = box;
        // One air entry is enough, since the refusal comes from the size alone.
        huge.palette = {BlockState::air_arc()};
        // write_mcstructure is called directly, so the refusal comes from the writer itself, not
        // from the format table.
        const auto file = write_mcstructure(huge, {});
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error(), message);
    }
    SchematicContents outside = patterned_contents(kBox, {"minecraft:stone"});
    // A box of width 2 holds x 0 and 1, so x 2 lies outside. The error names the block entity's
    // index in the list and its position.
    outside.block_entities = {{{2, 0, 0}, "Chest", {}}};
    const auto file = write_mcstructure(outside, {});
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), "MCSTRUCTURE: block entity 0 at 2, 0, 0 lies outside the box");
}

}  // namespace
}  // namespace qubra
