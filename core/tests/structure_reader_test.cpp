/*
 * Tests the structure-file reader by writing NBT documents in memory with NbtWriter and reading
 * them back through StructureSchematicInputStream. The palette, variants and blocks helpers write
 * the lists a structure file holds, under any name a test picks, so cases can vary key case, list
 * order and element types. Results are compared with read_all as position and name pairs in XYZ
 * order, with air positions absent, or as exact error texts. Most failure cases also expect the
 * same text from later reads and from boundary().
 */
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "decoded/block_arrays.hpp"
#include "formats/structure/structure_reader.hpp"
#include "support/nbt_writer.hpp"
#include "support/read_all.hpp"
#include "support/sources.hpp"

namespace qubra {
namespace {

using testing::NbtWriter;
using testing::read_all;
using testing::Seen;

// One entry of the blocks list. pos is written as an Int list exactly as given, and state_first
// puts the state tag before pos. with_nbt_list adds an nbt compound that holds its own Pos and
// Items lists, which the reader must not take for the entry's own fields.
struct Entry {
    std::vector<std::int32_t> pos;
    std::int32_t state;
    bool state_first = false;
    bool with_nbt_list = false;
};

// Writes a compound list with one Name per entry; only stairs also get a Properties compound. An
// empty list_name writes the list unnamed, as an element of an enclosing list is written in NBT.
NbtWriter& palette(NbtWriter& doc, const std::vector<std::string>& names,
                   std::string_view list_name = "palette") {
    doc.begin_list(list_name, TagKind::Compound, static_cast<std::int32_t>(names.size()));
    for (const auto& name : names) {
        doc.begin_compound().string_tag("Name", name);
        if (name == "minecraft:stairs") {
            doc.begin_compound("Properties")
                .string_tag("half", "top")
                .string_tag("facing", "north")
                .end_compound();
        }
        doc.end_compound();
    }
    return doc.end_list();
}

// A "palettes" list: one palette per variant, written as palette() writes one.
NbtWriter& variants(NbtWriter& doc, const std::vector<std::vector<std::string>>& palettes,
                    std::string_view list_name = "palettes") {
    // The outer list is typed List and sized by the number of palettes, so each inner palette goes
    // in as an unnamed element.
    doc.begin_list(list_name, TagKind::List, static_cast<std::int32_t>(palettes.size()));
    for (const auto& names : palettes)
        palette(doc, names, "");
    return doc.end_list();
}

NbtWriter& blocks(NbtWriter& doc, const std::vector<Entry>& entries,
                  std::string_view list_name = "blocks") {
    // The list length comes from entries.size(), so an empty vector writes a zero-length Compound
    // list.
    doc.begin_list(list_name, TagKind::Compound, static_cast<std::int32_t>(entries.size()));
    for (const Entry& entry : entries) {
        doc.begin_compound();
        // state is written either before pos and nbt or after them, so the reader cannot rely on
        // field order.
        if (entry.state_first) doc.int_tag("state", entry.state);
        doc.int_list("pos", entry.pos);
        if (entry.with_nbt_list) {
            // The nested Pos {9, 9, 9} lies outside every box these tests use, so a reader that
            // took it for the entry's position would fail the bounds check.
            doc.begin_compound("nbt").int_list("Pos", {9, 9, 9});
            doc.begin_list("Items", TagKind::Compound, 1)
                .begin_compound()
                .string_tag("id", "x")
                .end_compound()
                .end_list();
            doc.end_compound();
        }
        if (!entry.state_first) doc.int_tag("state", entry.state);
        doc.end_compound();
    }
    return doc.end_list();
}

// Each call builds an independent stream over the same bytes, so one document can be read more
// than once.
StructureSchematicInputStream stream_of(const NbtWriter& doc) {
    return StructureSchematicInputStream(testing::bytes_source(doc.bytes()));
}

// Three entries in a 2x1x2 box, out of XYZ order. (1, 0, 0) uses index 1, which is air in the
// palettes used with these entries, so only two positions appear in kExpected.
const std::vector<Entry> kEntries = {{{1, 0, 1}, 0}, {{0, 0, 0}, 0}, {{1, 0, 0}, 1}};
const Seen kExpected = {{{0, 0, 0}, "minecraft:stone"}, {{1, 0, 1}, "minecraft:stone"}};

TEST(StructureReader, ListOrderDoesNotMatter) {
    NbtWriter usual;
    usual.begin_compound().int_list("size", {2, 1, 2});
    palette(usual, {"minecraft:stone", "minecraft:air"});
    // DataVersion is an extra tag after the lists that the reader has to step over.
    blocks(usual, kEntries).int_tag("DataVersion", 3465).end_compound();

    NbtWriter reversed;  // blocks, then palette, then size (as 1.12 game files are written)
    reversed.begin_compound();
    blocks(reversed, kEntries);
    palette(reversed, {"minecraft:stone", "minecraft:air"})
        .int_list("SIZE", {2, 1, 2})
        .end_compound();

    NbtWriter capitals;
    capitals.begin_compound().int_list("Size", {2, 1, 2});
    palette(capitals, {"minecraft:stone", "minecraft:air"}, "Palette");
    blocks(capitals, kEntries, "BLOCKS").end_compound();

    // The three documents differ in tag order and in the case of their key names, yet must give
    // the same box and blocks.
    for (const NbtWriter* doc : {&usual, &reversed, &capitals}) {
        auto stream = stream_of(*doc);
        EXPECT_EQ(stream.boundary().value(), Boundary(0, 0, 0, 2, 1, 2));
        EXPECT_EQ(read_all(stream), kExpected);
        auto one_by_one = stream_of(*doc);
        // Reading one block per call must give the same result as one full read: nothing is lost
        // or repeated across calls.
        EXPECT_EQ(read_all(one_by_one, 1), kExpected);
    }
}

TEST(StructureReader, EntriesUseTheirOwnPositionAndState) {
    NbtWriter doc;
    doc.begin_compound().int_list("size", {2, 1, 2});
    palette(doc, {"minecraft:stone", "minecraft:dirt"});
    // The second entry writes state before pos, and the third carries an nbt compound with its own
    // Pos; both use index 1, dirt.
    blocks(doc, {{{1, 0, 1}, 0}, {{0, 0, 1}, 1, true}, {{1, 0, 0}, 1, false, true}}).end_compound();
    auto stream = stream_of(doc);
    EXPECT_EQ(read_all(stream), (Seen{{{0, 0, 1}, "minecraft:dirt"},
                                      {{1, 0, 0}, "minecraft:dirt"},
                                      {{1, 0, 1}, "minecraft:stone"}}));
}

TEST(StructureReader, TheLastEntryOfAPositionWins) {
    NbtWriter doc;
    doc.begin_compound().int_list("size", {2, 1, 1});
    palette(doc, {"minecraft:stone", "minecraft:dirt", "minecraft:sand"});
    // (1, 0, 0) is written as stone, then sand, and (0, 0, 0) as dirt, then stone. The later entry
    // wins at each position, giving stone and sand.
    blocks(doc, {{{1, 0, 0}, 0}, {{0, 0, 0}, 1}, {{1, 0, 0}, 2}, {{0, 0, 0}, 0}}).end_compound();
    auto stream = stream_of(doc);
    EXPECT_EQ(read_all(stream),
              (Seen{{{0, 0, 0}, "minecraft:stone"}, {{1, 0, 0}, "minecraft:sand"}}));
}

// Enough positions for every byte of the sort key to matter, written in a shuffled order
// with repeated positions and entries across read-ahead boundaries, against a model of
// last-write-wins in XYZ order.
TEST(StructureReader, ManyEntriesInAnyOrder) {
    const std::int32_t d_x = 70, d_y = 41, d_z = 29;  // 83230 positions
    std::vector<Entry> entries;
    std::map<std::tuple<int, int, int>, std::int32_t> model;
    // A fixed seed makes the shuffled entries the same on every run, so a failure can be
    // reproduced.
    std::uint64_t seed = 12345;
    const auto next_random = [&seed](std::uint64_t bound) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // Keeps the high 31 bits of the 64-bit state and reduces them to the range 0 to bound-1.
        return (seed >> 33) % bound;
    };
    // 60000 draws over 83230 positions, so some positions can repeat and many stay unset.
    for (int i = 0; i < 60000; ++i) {
        const auto x = static_cast<std::int32_t>(next_random(d_x));
        const auto y = static_cast<std::int32_t>(next_random(d_y));
        const auto z = static_cast<std::int32_t>(next_random(d_z));
        const auto state = static_cast<std::int32_t>(next_random(3));
        // Either field order, and now and then block-entity data, as game files mix them.
        entries.push_back({{x, y, z}, state, i % 3 == 0, i % 50 == 0});
        // The map keeps the last state written for each position and orders its keys by x, then y,
        // then z, as the reader's output is compared.
        model[{x, y, z}] = state;
    }
    const std::vector<std::string> names = {"minecraft:stone", "minecraft:air", "minecraft:dirt"};
    Seen expected;
    for (const auto& [position, state] : model) {
        const auto [x, y, z] = position;
        // State 1 is air in names; as in kExpected, positions whose last state is air are not
        // expected from the reader.
        if (state != 1) expected.push_back({{x, y, z}, names[static_cast<std::size_t>(state)]});
    }
    NbtWriter doc;
    doc.begin_compound().int_list("size", {d_x, d_y, d_z});
    palette(doc, names);
    blocks(doc, entries).end_compound();
    auto stream = stream_of(doc);
    // Reading 1000 blocks per call spreads the output over many reads.
    EXPECT_EQ(read_all(stream, 1000), expected);
}

TEST(StructureReader, PropertiesComeFromTheEntry) {
    NbtWriter doc;
    doc.begin_compound().int_list("size", {1, 1, 1});
    palette(doc, {"minecraft:stairs"});
    blocks(doc, {{{0, 0, 0}, 0}}).end_compound();
    auto stream = stream_of(doc);
    const auto all = stream.read_to_end_into_vec().value();
    ASSERT_EQ(all.size(), 1U);
    // The two properties that palette() writes for stairs must reach the block state unchanged.
    EXPECT_EQ(all[0].state->properties(), (Properties{{"facing", "north"}, {"half", "top"}}));
}

TEST(StructureReader, Failures) {
    // Wraps each case's tags in one root compound and returns a copy of the finished writer for
    // the cases table.
    const auto doc_with = [](auto&& build) {
        NbtWriter doc;
        doc.begin_compound();
        build(doc);
        return doc.end_compound();
    };
    const struct {
        const char* what;
        NbtWriter doc;
        std::string error;
    } cases[] = {
        {"no size", doc_with([](NbtWriter& d) {
             palette(d, {"minecraft:stone"});
             blocks(d, {});
         }),
         "Mojang: Size not found in header"},
        {"size of two", doc_with([](NbtWriter& d) {
             // A size list of two values is reported the same way as no size at all.
             d.int_list("size", {1, 1});
             palette(d, {"minecraft:stone"});
             blocks(d, {});
         }),
         "Mojang: Size not found in header"},
        {"no palette", doc_with([](NbtWriter& d) {
             d.int_list("size", {1, 1, 1});
             // A palette under some other name is not found, so the header lacks a palette.
             palette(d, {"minecraft:stone"}, "palette_old");
             blocks(d, {});
         }),
         "Mojang: Palette not found in header"},
        {"palettes empty, typed End", doc_with([](NbtWriter& d) {
             d.int_list("size", {1, 1, 1});
             // An empty palettes list typed End is an error here, while an empty palette list is
             // accepted in EmptyListsOfAnyType.
             d.begin_list("palettes", TagKind::End, 0).end_list();
             blocks(d, {});
         }),
         "Mojang: 'palettes' list is empty"},
        {"palettes empty, typed List, before the size and without blocks",
         doc_with([](NbtWriter& d) {
             // The empty-palettes error is what gets reported even though size follows and there
             // is no blocks list, and the capitalized name still matches.
             d.begin_list("Palettes", TagKind::List, 0).end_list();
             d.int_list("size", {1, 1, 1});
         }),
         "Mojang: 'palettes' list is empty"},
        {"palettes of compounds", doc_with([](NbtWriter& d) {
             d.int_list("size", {1, 1, 1});
             // A single palette written under the name palettes is a list of compounds, and the
             // error names that element type.
             palette(d, {"minecraft:stone"}, "palettes");
             blocks(d, {});
         }),
         "Mojang: 'palettes' list holds Compound elements instead of palettes"},
        {"palettes of Ints", doc_with([](NbtWriter& d) {
             d.int_list("size", {1, 1, 1}).int_list("palettes", {0, 1});
             blocks(d, {});
         }),
         "Mojang: 'palettes' list holds Int elements instead of palettes"},
        {"first palette of Strings", doc_with([](NbtWriter& d) {
             d.int_list("size", {1, 1, 1});
             // The first element is a list of String, so the error gives its element type and
             // index 0, even though a good palette follows.
             d.begin_list("palettes", TagKind::List, 2)
                 .begin_list("", TagKind::String, 1)
                 .string_tag("", "minecraft:stone")
                 .end_list();
             palette(d, {"minecraft:stone"}, "").end_list();
             blocks(d, {});
         }),
         "Mojang: 'palettes' list holds a list of String at index 0 instead of a palette"},
        {"third palette of Ints", doc_with([](NbtWriter& d) {
             d.int_list("size", {1, 1, 1});
             d.begin_list("palettes", TagKind::List, 3);
             palette(d, {"minecraft:stone"}, "");
             palette(d, {"minecraft:dirt"}, "");
             // The third element is an Int list, so the index in the text is 2 even though two
             // good palettes come before it.
             d.int_list("", {7}).end_list();
             blocks(d, {});
         }),
         "Mojang: 'palettes' list holds a list of Int at index 2 instead of a palette"},
        {"palettes of lists of lists", doc_with([](NbtWriter& d) {
             d.int_list("size", {1, 1, 1});
             d.begin_list("palettes", TagKind::List, 1).begin_list("", TagKind::List, 1);
             // Nested one level too deep: the element at index 0 is a list whose own elements are
             // lists.
             palette(d, {"minecraft:stone"}, "").end_list().end_list();
             blocks(d, {});
         }),
         "Mojang: 'palettes' list holds a list of List at index 0 instead of a palette"},
        {"a later broken palettes list replaces a good one", doc_with([](NbtWriter& d) {
             d.int_list("size", {1, 1, 1});
             variants(d, {{"minecraft:stone"}});
             // A good variants list is followed by an empty one under the same name. The later
             // list replaces the earlier, so the error still stands.
             d.begin_list("palettes", TagKind::End, 0).end_list();
             blocks(d, {});
         }),
         "Mojang: 'palettes' list is empty"},
        {"palette of Strings", doc_with([](NbtWriter& d) {
             d.int_list("size", {1, 1, 1});
             // A palette of bare strings counts as no palette, not as a typed error.
             d.begin_list("palette", TagKind::String, 1).string_tag("", "minecraft:stone");
             d.end_list();
             blocks(d, {});
         }),
         "Mojang: Palette not found in header"},
        {"blocks of Ints", doc_with([](NbtWriter& d) {
             d.int_list("size", {1, 1, 1});
             palette(d, {"minecraft:stone"});
             // A blocks tag that is an Int list counts as no blocks list.
             d.int_list("blocks", {0, 0, 0});
         }),
         "Mojang: Blocks not found in header"},
        {"block outside", doc_with([](NbtWriter& d) {
             d.int_list("size", {1, 1, 1});
             palette(d, {"minecraft:stone"});
             // x = 1 in a 1x1x1 box; this error comes from the store once the header has read.
             blocks(d, {{{1, 0, 0}, 0}});
         }),
         "Position out of bounds and store is not resizable"},
        {"unknown tag type outside the lists", doc_with([](NbtWriter& d) { d.raw({42}); }),
         "NBT Stream Error: NBT: unknown tag type 42 at byte 4"},
    };
    // For each case, the first read fails with the exact text, a second read repeats it, and
    // boundary() returns it too, whether the fault lies in the header or in the blocks.
    for (const auto& c : cases) {
        auto stream = stream_of(c.doc);
        Batch batch;
        ReadOutcome first = stream.read(batch, 10);
        ASSERT_TRUE(first.is_error()) << c.what;
        EXPECT_EQ(first.message(), c.error) << c.what;
        EXPECT_EQ(stream.read(batch, 10).message(), c.error) << c.what << ": errors are final";
        EXPECT_EQ(stream.boundary().error(), c.error) << c.what;
    }
}

// Structures with variants: the first palette of "palettes" is used, and a "palette" list,
// wherever it stands, is used instead. A broken "palettes" list then does not matter either.
TEST(StructureReader, VariantPalettes) {
    const std::vector<std::string> stone = {"minecraft:stone", "minecraft:air"};
    const std::vector<std::string> dirt = {"minecraft:dirt", "minecraft:air"};
    const auto doc_with = [](auto&& build) {
        NbtWriter doc;
        doc.begin_compound().int_list("size", {2, 1, 2});
        build(doc);
        return doc.end_compound();
    };
    const struct {
        const char* what;
        NbtWriter doc;
    } cases[] = {
        {"one palette", doc_with([&](NbtWriter& d) { blocks(variants(d, {stone}), kEntries); })},
        {"three palettes", doc_with([&](NbtWriter& d) {
             // Only the first variant is used, so the result is still stone, whatever dirt and
             // stairs palettes follow.
             variants(d, {stone, dirt, {"minecraft:stairs", "minecraft:air"}});
             blocks(d, kEntries);
         })},
        {"blocks first, name in capitals", doc_with([&](NbtWriter& d) {
             blocks(d, kEntries);
             variants(d, {stone, dirt}, "PALETTES");
         })},
        {"palette, then palettes", doc_with([&](NbtWriter& d) {
             // Both variants are dirt, so getting stone back shows the palette list was used in
             // place of palettes.
             palette(d, stone);
             variants(d, {dirt, dirt});
             blocks(d, kEntries);
         })},
        {"palettes, then palette", doc_with([&](NbtWriter& d) {
             variants(d, {dirt, dirt});
             blocks(d, kEntries);
             // This time palette comes last, after the blocks, and it is still the one used.
             palette(d, stone);
         })},
        {"palette beside an empty palettes list", doc_with([&](NbtWriter& d) {
             // Beside a palette list, an empty palettes list is no error, unlike in Failures.
             d.begin_list("palettes", TagKind::End, 0).end_list();
             palette(d, stone);
             blocks(d, kEntries);
         })},
        {"palette beside palettes of Ints", doc_with([&](NbtWriter& d) {
             palette(d, stone);
             d.int_list("palettes", {1, 2});
             blocks(d, kEntries);
         })},
        {"a good palettes list replaces a broken one", doc_with([&](NbtWriter& d) {
             // A compound list under palettes is followed by a good variants list; the later one
             // replaces it, the reverse of the matching Failures case.
             palette(d, {"minecraft:stone"}, "palettes");
             variants(d, {stone});
             blocks(d, kEntries);
         })},
        {"entries holding lists, and empty palettes after", doc_with([&](NbtWriter& d) {
             // Three variants. The first has a stone entry carrying an extra field that holds a
             // list of lists, which must be skipped; the other two are empty lists typed End and
             // Int.
             d.begin_list("palettes", TagKind::List, 3).begin_list("", TagKind::Compound, 2);
             d.begin_compound().string_tag("Name", "minecraft:stone");
             d.begin_list("extra", TagKind::List, 1).int_list("", {1, 2}).end_list();
             d.end_compound();
             d.begin_compound().string_tag("Name", "minecraft:air").end_compound().end_list();
             d.begin_list("", TagKind::End, 0).end_list();
             d.begin_list("", TagKind::Int, 0).end_list().end_list();
             blocks(d, kEntries);
         })},
    };
    for (const auto& c : cases) {
        auto stream = stream_of(c.doc);
        // The box comes from the size tag in every case, whatever palette layout follows.
        EXPECT_EQ(stream.boundary().value(), Boundary(0, 0, 0, 2, 1, 2)) << c.what;
        EXPECT_EQ(read_all(stream), kExpected) << c.what;
    }
}

// The game saves a structure without blocks with its empty lists typed End: an empty list of
// any type is an empty palette or block list, and the file reads as its box alone.
TEST(MojangReader, EmptyListsOfAnyType) {
    const struct {
        TagKind palette;
        TagKind blocks;
    } cases[] = {
        {TagKind::End, TagKind::End},
        {TagKind::Int, TagKind::String},
        {TagKind::Compound, TagKind::End},
        {TagKind::End, TagKind::Compound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(tag_kind_name(c.palette)) + " " +
                     std::string(tag_kind_name(c.blocks)));
        NbtWriter doc;
        // DataVersion and an empty entities list sit beside the lists, so the reader must step
        // over both.
        doc.begin_compound().int_tag("DataVersion", 2971).int_list("size", {1, 1, 1});
        doc.begin_list("entities", TagKind::End, 0).end_list();
        // Each case pairs zero-length palette and blocks lists of different element types; all
        // must read as empty.
        doc.begin_list("palette", c.palette, 0).end_list();
        doc.begin_list("blocks", c.blocks, 0).end_list().end_compound();
        auto stream = stream_of(doc);
        EXPECT_EQ(stream.boundary().value(), Boundary(0, 0, 0, 1, 1, 1));
        EXPECT_TRUE(stream.read_to_end_into_vec().value().empty());
    }
}

// Palettes that hold no entries are palettes: the header reads, and an index into them
// fails as any index without a palette entry does.
TEST(StructureReader, EmptyVariantPalettes) {
    // Two empty palettes typed End, followed by the given entries.
    const auto doc_of = [](const std::vector<Entry>& entries) {
        NbtWriter doc;
        doc.begin_compound().int_list("size", {1, 1, 1});
        doc.begin_list("palettes", TagKind::List, 2);
        doc.begin_list("", TagKind::End, 0).end_list();
        doc.begin_list("", TagKind::End, 0).end_list().end_list();
        return blocks(doc, entries).end_compound();
    };
    auto empty = stream_of(doc_of({}));
    EXPECT_EQ(empty.boundary().value(), Boundary(0, 0, 0, 1, 1, 1));
    EXPECT_TRUE(empty.read_to_end_into_vec().value().empty());
    auto indexed = stream_of(doc_of({{{0, 0, 0}, 0}}));
    EXPECT_TRUE(indexed.boundary().has_value());
    // Index 0 into an empty palette fails only when blocks are read, with the same text as any
    // unknown index.
    EXPECT_EQ(indexed.read_to_end_into_vec().error(), "Temporary ID not found in actual palette");
}

// Nesting past the parser's limit, anywhere in a "palettes" list, and an input that ends in
// it, fail with the parser's text.
TEST(StructureReader, HostileVariantPalettes) {
    // Opens depth levels and never closes them: the reader must hit the depth limit before it
    // reaches the unfinished end.
    const auto nested = [](NbtWriter& doc, int depth, TagKind kind) {
        for (int i = 0; i < depth; ++i) {
            if (kind == TagKind::List) {
                doc.begin_list("", TagKind::List, 1);
            } else {
                doc.begin_compound("c");
            }
        }
    };
    const auto doc_with = [](auto&& build) {
        NbtWriter doc;
        doc.begin_compound().int_list("size", {1, 1, 1});
        build(doc);
        return doc;
    };
    const struct {
        const char* what;
        NbtWriter doc;
        std::string error_start;
    } cases[] = {
        {"lists in lists", doc_with([&](NbtWriter& d) {
             d.begin_list("palettes", TagKind::List, 1);
             // 1000 levels, far past the 512 that the error text names.
             nested(d, 1000, TagKind::List);
         }),
         "NBT: nesting deeper than 512 at byte "},
        {"compounds in the first palette's entry", doc_with([&](NbtWriter& d) {
             d.begin_list("palettes", TagKind::List, 1).begin_list("", TagKind::Compound, 1);
             // Here depth builds up inside an entry of the first palette.
             d.begin_compound();
             nested(d, 1000, TagKind::Compound);
         }),
         "NBT: nesting deeper than 512 at byte "},
        {"compounds in a later palette", doc_with([&](NbtWriter& d) {
             d.begin_list("palettes", TagKind::List, 2);
             palette(d, {"minecraft:stone"}, "");
             // The deep nesting sits in the second palette, so palettes after the first are parsed
             // too, not just skipped unchecked.
             d.begin_list("", TagKind::Compound, 1).begin_compound();
             nested(d, 1000, TagKind::Compound);
         }),
         "NBT: nesting deeper than 512 at byte "},
        {"cut short in a later palette", doc_with([&](NbtWriter& d) {
             d.begin_list("palettes", TagKind::List, 2);
             palette(d, {"minecraft:stone"}, "");
             // The second palette declares three compounds, but the input stops inside the first
             // one, right after its Name.
             d.begin_list("", TagKind::Compound, 3).begin_compound().string_tag("Name", "x");
         }),
         "NBT: unexpected end of input at byte "},
    };
    for (const auto& c : cases) {
        auto stream = stream_of(c.doc);
        // Header errors surface through boundary(). Only the start of the text is checked, since
        // the byte offset depends on the document layout.
        const auto boundary = stream.boundary();
        ASSERT_FALSE(boundary.has_value()) << c.what;
        EXPECT_TRUE(boundary.error().starts_with(c.error_start))
            << c.what << ": " << boundary.error();
    }
}

TEST(StructureReader, EndOfInputInsideTheBlockList) {
    NbtWriter doc;
    doc.begin_compound().int_list("size", {2, 1, 2});
    palette(doc, {"minecraft:stone"});
    // The blocks list is cut off after the first entry's pos: its state and the other two entries
    // are missing.
    doc.begin_list("blocks", TagKind::Compound, 3).begin_compound().int_list("pos", {0, 0, 0});
    // The stream takes ownership through the unique_ptr; the raw pointer stays valid for reading
    // calls() only while the stream lives.
    auto* source = new testing::ScriptedSource(doc.bytes(), 7);
    StructureSchematicInputStream stream{std::unique_ptr<ByteSource>(source)};
    Batch batch;
    ReadOutcome outcome = stream.read(batch, 10);
    ASSERT_TRUE(outcome.is_error());
    EXPECT_TRUE(outcome.message().starts_with("NBT: unexpected end of input at byte "))
        << outcome.message();
    // Counted after the first failure, because a second read must not call the source again.
    const std::size_t calls = source->calls();
    EXPECT_TRUE(stream.read(batch, 10).is_error());
    EXPECT_EQ(source->calls(), calls) << "no second read of the input";
}

TEST(StructureReader, UnknownIndexZeroSizeAndTrailingAir) {
    NbtWriter unknown;
    unknown.begin_compound().int_list("size", {1, 1, 1});
    palette(unknown, {"minecraft:stone"});
    // Index 5 into a one-entry palette: the header reads fine, and only reading the blocks fails.
    blocks(unknown, {{{0, 0, 0}, 5}}).end_compound();
    auto stream = stream_of(unknown);
    EXPECT_TRUE(stream.boundary().has_value());
    EXPECT_EQ(stream.read_to_end_into_vec().error(), "Temporary ID not found in actual palette");

    NbtWriter flat_box;
    // With a height of zero, boundary() returns an empty optional rather than a box, and reading
    // yields no blocks.
    flat_box.begin_compound().int_list("size", {3, 0, 3});
    palette(flat_box, {"minecraft:stone"});
    blocks(flat_box, {}).end_compound();
    auto zero = stream_of(flat_box);
    EXPECT_EQ(zero.boundary().value(), std::nullopt);
    EXPECT_TRUE(zero.read_to_end_into_vec().value().empty());

    NbtWriter trailing;
    trailing.begin_compound().int_list("size", {1, 1, 4});
    palette(trailing, {"minecraft:stone", "minecraft:air"});
    // (0, 0, 3) is air and comes last in XYZ order. After stone is read, the next read returns a
    // count of zero rather than end, and only the read after that reports end.
    blocks(trailing, {{{0, 0, 0}, 0}, {{0, 0, 3}, 1}}).end_compound();
    auto air = stream_of(trailing);
    Batch batch;
    EXPECT_EQ(air.read(batch, 1).appended(), 1U);
    ReadOutcome rest = air.read(batch, 5);
    EXPECT_TRUE(rest.is_count());
    EXPECT_EQ(rest.appended(), 0U);
    EXPECT_TRUE(air.read(batch, 5).is_end());
}

TEST(StructureReader, GridsAndListsEndAlike) {
    // Half the box or more in blocks is held as a grid, less as a list; reads cannot tell.
    for (const std::int32_t length : {4, 8}) {
        SCOPED_TRACE(length);
        NbtWriter doc;
        doc.begin_compound().int_list("size", {1, 1, length});
        palette(doc, {"minecraft:stone", "minecraft:air"});
        // Four entries but three positions, since (0, 0, 1) repeats, and (0, 0, 2) is air. Lengths
        // 4 and 8 give these entries different shares of the box.
        blocks(doc, {{{0, 0, 1}, 0}, {{0, 0, 1}, 0}, {{0, 0, 2}, 1}, {{0, 0, 0}, 0}})
            .end_compound();
        auto stream = stream_of(doc);
        Batch batch;
        EXPECT_EQ(stream.read(batch, 1).appended(), 1U);
        EXPECT_EQ(stream.read(batch, 1).appended(), 1U);
        ReadOutcome rest = stream.read(batch, 5);
        EXPECT_TRUE(rest.is_count());
        EXPECT_EQ(rest.appended(), 0U);
        // Stone at (0, 0, 0), then (0, 0, 1) once, then zero blocks for the trailing air, and only
        // then end.
        EXPECT_TRUE(stream.read(batch, 5).is_end());
        ASSERT_EQ(batch.size(), 2U);
        EXPECT_EQ(batch[1].position, (BlockPosition{0, 0, 1}));
    }
}

// A number the palette lacks fails blocks and arrays alike; -1, the grid's mark for an empty
// position, is one of them.
TEST(MojangReader, ReadsAndArraysRefuseNumbersThePaletteLacks) {
    // Each state is checked against both read_to_end_into_vec and take_arrays, each on a fresh
    // stream over the same document.
    for (const std::int32_t state : {-1, -2, 1}) {
        SCOPED_TRACE(state);
        NbtWriter doc;
        doc.begin_compound().int_list("size", {1, 1, 2});
        palette(doc, {"minecraft:stone"});
        blocks(doc, {{{0, 0, 0}, 0}, {{0, 0, 1}, state}}).end_compound();
        EXPECT_EQ(stream_of(doc).read_to_end_into_vec().error(), kTempIdNotFound);
        const auto arrays = stream_of(doc).take_arrays();
        ASSERT_FALSE(arrays.has_value());
        EXPECT_EQ(arrays.error(), kTempIdNotFound);
    }
}

}  // namespace
}  // namespace qubra
