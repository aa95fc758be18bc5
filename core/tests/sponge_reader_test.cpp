/*
 * Tests the Sponge schematic reader by building its NBT documents in memory with NbtWriter and
 * feeding their bytes to a SpongeSchematicInputStream. Documents come in two layouts: a flat one
 * with the palette and block data directly under "Schematic", and a nested one that wraps
 * "Schematic" in an unnamed root and keeps the palette and data in a "Blocks" compound. Each test
 * checks the reported boundary, then the blocks read_all collects, as a Seen list of position and
 * name, sorted x first, then y, then z. The tests call read_all with and without a count argument,
 * and both ways must give the same list. Header faults must come back word for word from
 * boundary() and again from every later read().
 */
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "detect/detecting_stream.hpp"
#include "formats/format_table.hpp"
#include "formats/sponge/sponge_reader.hpp"
#include "support/nbt_writer.hpp"
#include "support/read_all.hpp"
#include "support/sources.hpp"

namespace qubra {
namespace {

using testing::NbtWriter;
using testing::read_all;
using testing::Seen;
using PaletteEntries = std::vector<std::pair<std::string, std::int32_t>>;

// The caller must already have a compound open. Entries are written in the order given, each name
// as an Int tag holding its id.
void write_palette(NbtWriter& doc, const PaletteEntries& palette) {
    doc.begin_compound("Palette");
    for (const auto& [name, id] : palette)
        doc.int_tag(name, id);
    doc.end_compound();
}

// Version 2 layout: a root compound named "Schematic" holding Version, the three sizes as Shorts,
// Palette and BlockData.
NbtWriter flat(std::int16_t w, std::int16_t h, std::int16_t l, const PaletteEntries& palette,
               const std::vector<std::uint8_t>& data) {
    NbtWriter doc;
    doc.begin_compound("Schematic")
        .int_tag("Version", 2)
        .short_tag("Width", w)
        .short_tag("Height", h)
        .short_tag("Length", l);
    write_palette(doc, palette);
    doc.byte_array("BlockData", data).end_compound();
    return doc;
}

// Version 3 layout. The sizes come after the Blocks compound and in the order Length, Height,
// Width, so a passing test shows the reader does not rely on tag order.
NbtWriter nested(std::int16_t w, std::int16_t h, std::int16_t l, const PaletteEntries& palette,
                 const std::vector<std::uint8_t>& data) {
    NbtWriter doc;
    doc.begin_compound("").begin_compound("Schematic").int_tag("Version", 3);
    doc.begin_compound("Blocks");
    write_palette(doc, palette);
    doc.byte_array("Data", data).end_compound();
    doc.short_tag("Length", l).short_tag("Height", h).short_tag("Width", w);
    doc.end_compound().end_compound();
    return doc;
}

// Each call makes a new stream over a new byte source, because reading a stream uses it up; tests
// that read twice call this twice.
SpongeSchematicInputStream stream_of(const NbtWriter& doc) {
    return SpongeSchematicInputStream(testing::bytes_source(doc.bytes()));
}

// Ids 0 and 5 are the two air states, which the reader yields no block for; ids 1 to 4 are solid.
const PaletteEntries kPalette = {{"minecraft:air", 0}, {"minecraft:a", 1},
                                 {"minecraft:b", 2},   {"minecraft:c", 3},
                                 {"minecraft:d", 4},   {"minecraft:cave_air", 5}};

// Sponge data runs with x fastest, then z, then y, while the reader yields x slowest. For this 2 x
// 1 x 2 box, ids 1, 2, 3, 4 land at (0,0,0), (1,0,0), (0,0,1) and (1,0,1). The expected list holds
// the same four placements resorted by x.
TEST(SpongeReader, BothLayoutsGiveTheSameBlocksInXyzOrder) {
    // Every id is below 128, so each one takes a single VarInt byte.
    const auto data = testing::var_ints({1, 2, 3, 4});
    const Seen expected = {{{0, 0, 0}, "minecraft:a"},
                           {{0, 0, 1}, "minecraft:c"},
                           {{1, 0, 0}, "minecraft:b"},
                           {{1, 0, 1}, "minecraft:d"}};
    for (const NbtWriter& doc : {flat(2, 1, 2, kPalette, data), nested(2, 1, 2, kPalette, data)}) {
        auto stream = stream_of(doc);
        // The box starts at the origin whatever the file says, and its sizes come out as width,
        // height, length.
        EXPECT_EQ(stream.boundary().value(), Boundary(0, 0, 0, 2, 1, 2));
        EXPECT_EQ(read_all(stream), expected);
        // The first stream is used up, so a new one is read one block at a time and must give the
        // same list.
        auto one_by_one = stream_of(doc);
        EXPECT_EQ(read_all(one_by_one, 1), expected);
    }
}

// Mods' blocks keep their own namespace, with or without properties.
TEST(SpongeReader, PaletteKeysOfOtherNamespaces) {
    // The key's bracketed part is split into properties, and the name keeps its own namespace
    // without the brackets.
    const PaletteEntries palette = {
        {"minecraft:air", 0},
        {"dimdoors:block_ag_dim_minecraft_oak_door[facing=east,half=lower]", 1},
        {"dimdoors:fabric", 2}};
    auto stream = stream_of(flat(2, 1, 1, palette, testing::var_ints({1, 2})));
    const auto blocks = stream.read_to_end_into_vec().value();
    ASSERT_EQ(blocks.size(), 2U);
    EXPECT_EQ(blocks[0].state->name(), "dimdoors:block_ag_dim_minecraft_oak_door");
    EXPECT_EQ(blocks[0].state->properties(), (Properties{{"facing", "east"}, {"half", "lower"}}));
    EXPECT_EQ(blocks[1].state->name(), "dimdoors:fabric");
}

// Air ids give no blocks, and neither do positions past the end of the data.
TEST(SpongeReader, AirAndShortData) {
    // 3 x 1 x 1: air id, cave air, then no id at all for the last position.
    auto stream = stream_of(flat(3, 1, 1, kPalette, testing::var_ints({0, 5})));
    EXPECT_TRUE(read_all(stream).empty());
    // With no data at all, the boundary is still reported and the first read ends at once.
    auto empty = stream_of(flat(3, 1, 1, kPalette, {}));
    EXPECT_EQ(empty.boundary().value(), Boundary(0, 0, 0, 3, 1, 1));
    Batch batch;
    EXPECT_TRUE(empty.read(batch, 10).is_end());
}

// Data for less than half the box is read where it lies; the rest of the box is empty.
TEST(SpongeReader, ShortDataGivesTheSameOrder) {
    // The box is 2 wide, 2 high and 3 long, so 12 positions. The index k maps to x = k % 2, z = k
    // / 2 % 3 and y = k / 6. The five ids fill k = 0 to 4 only, all in layer y = 0, and the last
    // one (id 1 at k = 4) lands at (0,0,2).
    const auto data = testing::var_ints({1, 2, 3, 4, 1});
    auto short_data = stream_of(flat(2, 2, 3, kPalette, data));
    EXPECT_EQ(read_all(short_data, 2), (Seen{{{0, 0, 0}, "minecraft:a"},
                                             {{0, 0, 1}, "minecraft:c"},
                                             {{0, 0, 2}, "minecraft:a"},
                                             {{1, 0, 0}, "minecraft:b"},
                                             {{1, 0, 1}, "minecraft:d"}}));
}

// Mostly solid boxes are read through one number per position, mostly empty ones through
// their blocks alone; both must match the data's own order rearranged, whatever the share of
// air and however short the data.
TEST(SpongeReader, EveryShareOfAirGivesTheModelsBlocks) {
    // The box has 5 * 4 * 4 = 80 positions. A count of 80 fills it, and a count of 37 stops
    // partway through layer y = 1.
    const std::int16_t w = 5, h = 4, l = 4;
    const char* names[] = {"minecraft:air", "minecraft:a", "minecraft:b",
                           "minecraft:c",   "minecraft:d", "minecraft:cave_air"};
    for (const int air_percent : {0, 50, 80, 97}) {
        for (const std::size_t count : {80, 37}) {
            std::vector<std::int32_t> ids;
            // The generator is seeded the same on every run, so every case reads the same ids each
            // time.
            std::uint32_t seed = 7;
            for (std::size_t k = 0; k < count; ++k) {
                // This is a linear congruential step whose overflow wraps modulo 2^32 through
                // unsigned arithmetic.
                seed = seed * 1664525U + 1013904223U;
                const bool air = static_cast<int>(seed >> 8) % 100 < air_percent;
                // Mostly air number 0, in runs across rows and layers, some cave air (5).
                ids.push_back(air ? ((seed >> 20) % 8 == 0 ? 5 : 0) : 1 + (seed >> 20) % 4);
            }
            // Keys sort as (x, y, z) tuples, so walking the map gives exactly the reader's output
            // order.
            std::map<std::tuple<int, int, int>, std::string> model;
            for (std::size_t k = 0; k < count; ++k) {
                if (ids[k] == 0 || ids[k] == 5) continue;
                // The index is split the way the data runs. For example, k = 27 gives x = 27 % 5 =
                // 2, z = 27 / 5 % 4 = 1 and y = 27 / 20 = 1.
                const int x = static_cast<int>(k % w), z = static_cast<int>(k / w % l);
                model[{x, static_cast<int>(k / (w * l)), z}] = names[ids[k]];
            }
            Seen expected;
            for (const auto& [position, name] : model) {
                const auto [x, y, z] = position;
                expected.push_back({{x, y, z}, name});
            }
            auto stream = stream_of(flat(w, h, l, kPalette, testing::var_ints(ids)));
            // The streamed message names the air share and the count of the case that failed.
            EXPECT_EQ(read_all(stream, 7), expected) << air_percent << "% air, " << count;
        }
    }
}

// Found by fuzzing: a box of half a billion positions with no data must end at once, not
// after a walk over every empty position.
TEST(SpongeReader, HugeBoxWithLittleData) {
    // The box holds 9985 * 256 * 197, about 503 million, positions.
    auto empty = stream_of(flat(9985, 256, 197, kPalette, {}));
    Batch batch;
    EXPECT_TRUE(empty.read(batch, 1024).is_end());
    // A size of -1 as a Short reads as 65535, so this box is 65535 wide, 65535 high and 1 long.
    // Ids 1 and 2 fall at x = 0 and x = 1 of the first row.
    auto two = stream_of(flat(-1, -1, 1, kPalette, testing::var_ints({1, 2})));
    EXPECT_EQ(read_all(two), (Seen{{{0, 0, 0}, "minecraft:a"}, {{1, 0, 0}, "minecraft:b"}}));
}

// The document has both a top-level Palette and BlockData and a Blocks compound with different
// ids. Only "minecraft:inner" may come out, so the inner pair must be used together.
TEST(SpongeReader, BlocksInsideTheBlocksCompoundWin) {
    NbtWriter doc;
    doc.begin_compound("")
        .begin_compound("Schematic")
        .short_tag("Width", 1)
        .short_tag("Height", 1)
        .short_tag("Length", 1);
    write_palette(doc, {{"minecraft:top", 1}});
    doc.byte_array("BlockData", testing::var_ints({1}));
    doc.begin_compound("Blocks");
    write_palette(doc, {{"minecraft:inner", 7}});
    doc.byte_array("Data", testing::var_ints({7})).end_compound();
    doc.end_compound().end_compound();
    auto stream = stream_of(doc);
    EXPECT_EQ(read_all(stream), (Seen{{{0, 0, 0}, "minecraft:inner"}}));
}

// 40000 does not fit in an int16 and wraps negative. Reading it back as 40000 shows the sizes are
// taken as unsigned 16-bit values.
TEST(SpongeReader, WideBoxAndUnknownIdFoundOnRead) {
    auto wide = stream_of(flat(static_cast<std::int16_t>(40000), 1, 1, kPalette, {}));
    EXPECT_EQ(wide.boundary().value()->d_x, 40000U);

    // Id 9 is in no palette entry. The boundary still succeeds, so the id is only checked when its
    // position is read.
    auto unknown = stream_of(flat(2, 1, 1, kPalette, testing::var_ints({1, 9})));
    EXPECT_TRUE(unknown.boundary().has_value());
    Batch batch;
    ReadOutcome first = unknown.read(batch, 1);
    EXPECT_EQ(first.appended(), 1U);
    // After one good block, the unknown id fails the next read, and a third read gives the same
    // message.
    ReadOutcome second = unknown.read(batch, 1);
    ASSERT_TRUE(second.is_error());
    EXPECT_EQ(second.message(), "Temporary ID not found in actual palette");
    EXPECT_EQ(unknown.read(batch, 1).message(), "Temporary ID not found in actual palette")
        << "final";
}

// One malformed document: a label for failure messages, the document, and the exact error expected
// from both boundary() and read().
struct HeaderCase {
    const char* what;
    NbtWriter doc;
    std::string error;
};

// Faults found while handling the palette or the blocks are expected with one of the two prefixes
// below, followed by the inner message.
std::vector<HeaderCase> header_cases() {
    const std::string palette = "Sponge: Failed to process palette: ";
    const std::string blocks = "Sponge: Failed to process blocks: ";
    std::vector<HeaderCase> cases;
    // The raw bytes make a root tag of NBT type 8, a String, where a Compound is required.
    cases.push_back({"root not compound", NbtWriter().raw({8, 0, 0, 0, 1, 'x'}),
                     "Sponge: Root tag is not a Compound"});
    cases.push_back({"schematic not compound",
                     NbtWriter().begin_compound().int_tag("Schematic", 1).end_compound(),
                     "Sponge: Missing or invalid 'Schematic' tag"});
    // Width has the wrong type and Height is missing, yet the message names Height.
    cases.push_back(
        {"width as int, height missing",
         NbtWriter().begin_compound().int_tag("Width", 1).short_tag("Length", 1).end_compound(),
         "Sponge: Missing or invalid 'Height' tag"});
    // Once Height is present, the same Int-typed Width is the fault reported.
    cases.push_back({"width as int",
                     NbtWriter()
                         .begin_compound()
                         .int_tag("Width", 1)
                         .short_tag("Length", 1)
                         .short_tag("Height", 1)
                         .end_compound(),
                     "Sponge: Missing or invalid 'Width' tag"});
    {
        // The palette entry is written as a Short, where the reader requires an Int.
        NbtWriter doc;
        doc.begin_compound().short_tag("Width", 1).short_tag("Height", 1).short_tag("Length", 1);
        doc.begin_compound("Palette")
            .short_tag("minecraft:stone", 1)
            .end_compound()
            .byte_array("BlockData", {})
            .end_compound();
        cases.push_back(
            {"palette value short", doc, palette + "Sponge: Palette entry value is not an Int"});
    }
    // A key without a namespace fails to parse, unlike the other namespaces accepted in
    // PaletteKeysOfOtherNamespaces.
    cases.push_back(
        {"palette parse error", flat(1, 1, 1, {{"stone[a=b]", 1}}, {}),
         palette + "Malformed BlockState string: 'stone' must start with 'minecraft:'"});
    {
        NbtWriter doc;
        doc.begin_compound()
            .short_tag("Width", 1)
            .short_tag("Height", 1)
            .short_tag("Length", 1)
            .int_tag("Blocks", 3)
            .end_compound();
        cases.push_back(
            {"blocks not compound", doc, palette + "Sponge: 'Blocks' tag is not a Compound"});
    }
    {
        NbtWriter doc;
        doc.begin_compound()
            .short_tag("Width", 1)
            .short_tag("Height", 1)
            .short_tag("Length", 1)
            .int_tag("Palette", 3)
            .end_compound();
        cases.push_back(
            {"palette not compound", doc, palette + "Sponge: 'Palette' tag is not a Compound"});
    }
    {
        NbtWriter doc;
        doc.begin_compound().short_tag("Width", 1).short_tag("Height", 1).short_tag("Length", 1);
        write_palette(doc, kPalette);
        doc.int_array("BlockData", {1}).end_compound();
        cases.push_back(
            {"data not byte array", doc, blocks + "Sponge: 'BlockData' tag is not a ByteArray"});
    }
    // 0x81 has its VarInt continuation bit set, and no byte follows.
    cases.push_back({"truncated varint", flat(2, 1, 1, kPalette, {0x81}),
                     blocks + "Sponge: VarInt array ended unexpectedly"});
    // Five bytes that decode to -1, as the expected message states.
    cases.push_back({"negative id", flat(2, 1, 1, kPalette, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}),
                     blocks + "Sponge: Invalid block state index -1 in block data"});
    // Six bytes, while a 32-bit VarInt takes at most five.
    cases.push_back({"varint too big",
                     flat(2, 1, 1, kPalette, {0xFF, 0xFF, 0xFF, 0xFF, 0x8F, 0x01}),
                     blocks + "Sponge: VarInt is too big"});
    // The box holds 2 positions and the data gives 3 ids.
    cases.push_back({"too many ids", flat(1, 1, 2, kPalette, testing::var_ints({1, 1, 1})),
                     blocks + "Sponge: Block data has more entries than expected from boundary"});
    // The box holds 3 * 2 * 2 = 12 positions and gets 13 zero bytes. Air ids count toward the
    // total like any other.
    cases.push_back({"too many air ids", flat(3, 2, 2, kPalette, std::vector<std::uint8_t>(13, 0)),
                     blocks + "Sponge: Block data has more entries than expected from boundary"});
    // The count is already exceeded before the last byte, yet the truncated VarInt is the message
    // expected.
    cases.push_back({"too many air ids, then a bad varint",
                     flat(3, 2, 2, kPalette, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x81}),
                     blocks + "Sponge: VarInt array ended unexpectedly"});
    // Eight single-byte numbers are checked at a time: a misplaced one beside them still
    // counts from where it stands.
    cases.push_back({"too many ids, eight at a time",
                     flat(3, 1, 3, kPalette, testing::var_ints({1, 1, 1, 1, 1, 1, 1, 1, 1, 1})),
                     blocks + "Sponge: Block data has more entries than expected from boundary"});
    // The box holds 16 positions and the data gives 12 ids, so only the -1 after the first eight
    // ids is at fault.
    cases.push_back(
        {"negative id after eight",
         flat(4, 1, 4, kPalette, {1, 1, 1, 1, 1, 1, 1, 1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 1, 1}),
         blocks + "Sponge: Invalid block state index -1 in block data"});
    // Both faults are present, and the count fault is the one expected.
    cases.push_back({"too many ids, then a negative one",
                     flat(1, 1, 2, kPalette, {1, 1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}),
                     blocks + "Sponge: Block data has more entries than expected from boundary"});
    // A negative id comes first and a truncated VarInt ends the data; the truncation message is
    // expected.
    cases.push_back({"negative id, then a bad varint",
                     flat(4, 1, 4, kPalette,
                          {1, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0x81}),
                     blocks + "Sponge: VarInt array ended unexpectedly"});
    // The root compound is left open after Width; the expected message gives the byte offset where
    // input ran out.
    cases.push_back({"truncated document", NbtWriter().begin_compound().short_tag("Width", 1),
                     "Sponge: Failed to read NBT data: NBT: unexpected end of input at byte 13"});
    return cases;
}

// Some tools write names beyond the BMP as standard four-byte UTF-8, Minecraft as surrogate
// pairs; a block entity named either way leaves the file readable, named or detected.
TEST(SpongeReader, BlockEntityNamesBeyondTheBmpRead) {
    // Two signs, one per name encoding the comment above describes, sit beside two ordinary
    // blocks.
    NbtWriter doc;
    doc.begin_compound("Schematic")
        .int_tag("Version", 2)
        .short_tag("Width", 2)
        .short_tag("Height", 1)
        .short_tag("Length", 1);
    write_palette(doc, kPalette);
    doc.byte_array("BlockData", testing::var_ints({1, 2}));
    // The list is declared with its element kind and its count of 2 before its entries.
    doc.begin_list("BlockEntities", TagKind::Compound, 2);
    for (const char* name : {"\xF0\x9F\x98\x80 \xF0\x9D\x92\x9C", "\xED\xA0\xBD\xED\xB8\x80"}) {
        doc.begin_compound()
            .string_tag("Id", "minecraft:sign")
            .int_array("Pos", {0, 0, 0})
            .string_tag("CustomName", name)
            .end_compound();
    }
    doc.end_list().end_compound();
    const Seen expected = {{{0, 0, 0}, "minecraft:a"}, {{1, 0, 0}, "minecraft:b"}};
    auto named = stream_of(doc);
    EXPECT_EQ(read_all(named), expected);
    // The same bytes also go through format detection, which must pick this reader and give the
    // same blocks.
    auto detected =
        AnySchematicInputStream::new_from(testing::bytes_source(doc.bytes()), formats());
    EXPECT_EQ(read_all(*detected), expected);
}

// Header faults are checked for by boundary() first, then by read(). Getting the same message from
// both shows the stream keeps its failure.
TEST(SpongeReader, HeaderErrorsAreExactAndFinal) {
    for (const HeaderCase& c : header_cases()) {
        auto stream = stream_of(c.doc);
        const auto boundary = stream.boundary();
        ASSERT_FALSE(boundary.has_value()) << c.what;
        EXPECT_EQ(boundary.error(), c.error) << c.what;
        Batch batch;
        EXPECT_EQ(stream.read(batch, 10).message(), c.error) << c.what;
    }
}

// The source counts each read call, and its destructor adds 1000. A total of at least 1000
// therefore means the source was destroyed.
TEST(SpongeReader, BoundaryReadsTheInputOnceAndReleasesIt) {
    // The reader drops its source after the header step, so the count lives outside it.
    class CountingSource final : public ByteSource {
      public:
        // The counter is shared, so it outlives the source the stream owns and destroys.
        CountingSource(std::vector<std::uint8_t> bytes, std::shared_ptr<std::size_t> calls)
            : inner_(std::move(bytes), 16), calls_(std::move(calls)) {}
        ~CountingSource() override { *calls_ += 1000; }
        std::expected<std::size_t, std::string> read(std::span<std::uint8_t> destination) override {
            ++*calls_;
            return inner_.read(destination);
        }

      private:
        testing::ScriptedSource inner_;
        std::shared_ptr<std::size_t> calls_;
    };
    const auto doc = flat(2, 1, 2, kPalette, testing::var_ints({1, 2, 3, 4}));
    auto calls = std::make_shared<std::size_t>(0);
    SpongeSchematicInputStream stream(std::make_unique<CountingSource>(doc.bytes(), calls));
    ASSERT_TRUE(stream.boundary().has_value());
    // This holds the reads made by the header step, plus 1000 for the release.
    const std::size_t after_header = *calls;
    EXPECT_GE(after_header, 1000U) << "the source is released once the document is read";
    // A second boundary() call and reading all four blocks leave the count unchanged, so the
    // document was read only once.
    ASSERT_TRUE(stream.boundary().has_value());
    EXPECT_EQ(read_all(stream).size(), 4U);
    EXPECT_EQ(*calls, after_header);
}

}  // namespace
}  // namespace qubra
