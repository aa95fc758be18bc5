/*
 * Tests the format-detecting reader built over the format table. It reads hand-built Sponge,
 * structure and QBR documents, and compares the result with the reader named for each format. The
 * builders make the inputs. `read_whole` reads a stream in one of four ways and folds the result
 * into a sorted `Outcome`, so the ways can be compared with each other. The tests check when
 * detection settles, through `candidates_left` and `format_key`. They also check how buffered
 * blocks come out, how large the shared buffer grows, and the error text and failure causes once
 * no candidate is left.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <tuple>

#include "decoded/block_arrays.hpp"
#include "detect/detecting_stream.hpp"
#include "formats/format_table.hpp"
#include "formats/qbr/qbr_reader.hpp"
#include "formats/sponge/sponge_reader.hpp"
#include "formats/structure/structure_reader.hpp"
#include "support/nbt_writer.hpp"
#include "support/qbr_writer.hpp"
#include "support/read_all.hpp"
#include "support/sources.hpp"

namespace qubra {
namespace {

using testing::NbtWriter;
using testing::QbrWriter;
using testing::read_all;
using testing::Seen;

// Opens `source` through the detecting reader, which is given every format that `formats()` lists.
std::unique_ptr<AnySchematicInputStream> detecting(std::unique_ptr<ByteSource> source) {
    return AnySchematicInputStream::new_from(std::move(source), formats());
}

// A 2 x 1 x 2 Sponge box with a palette of three states, so each of the four cells takes one
// palette number.
std::vector<std::uint8_t> sponge_file() {
    NbtWriter doc;
    doc.begin_compound("Schematic")
        .short_tag("Width", 2)
        .short_tag("Height", 1)
        .short_tag("Length", 2);
    doc.begin_compound("Palette")
        .int_tag("minecraft:air", 0)
        .int_tag("minecraft:a", 1)
        .int_tag("minecraft:b", 2)
        .end_compound();
    // Four var-ints, one for each cell of the 2 x 1 x 2 box. The value 0 is "minecraft:air" in the
    // palette above.
    doc.byte_array("BlockData", testing::var_ints({1, 0, 2, 1})).end_compound();
    return doc.bytes();
}

// A structure of one state over the box, with the blocks at the positions given.
std::vector<std::uint8_t> structure_file(const std::vector<std::int32_t>& size,
                                         const std::vector<std::array<std::int32_t, 3>>& blocks) {
    // Every block refers to state 0, which is the single palette entry "minecraft:s". The list
    // length must equal the number of compounds written after it.
    NbtWriter doc;
    doc.begin_compound().int_list("size", size);
    doc.begin_list("palette", TagKind::Compound, 1)
        .begin_compound()
        .string_tag("Name", "minecraft:s")
        .end_compound()
        .end_list();
    // The NBT list length is an `int32`, so the vector's size is narrowed to that type.
    doc.begin_list("blocks", TagKind::Compound, static_cast<std::int32_t>(blocks.size()));
    for (const auto& [x, y, z] : blocks)
        doc.begin_compound().int_list("pos", {x, y, z}).int_tag("state", 0).end_compound();
    doc.end_list().end_compound();
    return doc.bytes();
}

// A 2 x 2 x 1 box that holds two blocks.
std::vector<std::uint8_t> structure_file() {
    return structure_file({2, 2, 1}, {{1, 1, 0}, {0, 1, 0}});
}

// `blocks` feeds both the header's far x corner and the run. With the default of 6, the tests
// below expect five blocks and a box of 6 x 1 x 1; with 20, they expect 19 blocks.
std::vector<std::uint8_t> qbr_file(std::int32_t blocks = 6) {
    QbrWriter file;
    file.header(0, 0, 0, blocks - 1, 0, 0)
        .define("minecraft:q")
        .define("minecraft:air")
        .run(2, blocks - 1)
        .single(4);
    return file.bytes();
}

// Reads `bytes` with the reader named by `Named` and with the detecting reader, then requires both
// to give the same blocks.
template <typename Named>
void expect_same_as_named(const std::vector<std::uint8_t>& bytes) {
    // A batch size of 1 forces one read for each block. A batch size of 1024 takes the whole file
    // in one read. Detection must give the same blocks in both cases.
    for (const std::size_t n : {1, 1024}) {
        Named named(testing::bytes_source(bytes));
        const Seen expected = read_all(named, n);
        auto any = detecting(testing::bytes_source(bytes));
        EXPECT_EQ(read_all(*any, n), expected);
        // A non-empty expectation keeps a format that yields nothing from passing this comparison
        // trivially.
        EXPECT_FALSE(expected.empty());
    }
}

TEST(AnyReader, DetectsEachFormatWithTheNamedResult) {
    expect_same_as_named<SpongeSchematicInputStream>(sponge_file());
    expect_same_as_named<StructureSchematicInputStream>(structure_file());
    expect_same_as_named<QBRSchematicInputStream>(qbr_file());
}

// QBR is settled by the first read itself: that read already returns all five blocks and leaves a
// single candidate.
TEST(AnyReader, QbrIsDecidedOnTheFirstRead) {
    auto any = detecting(testing::bytes_source(qbr_file()));
    Batch batch;
    ReadOutcome first = any->read(batch, 1024);
    EXPECT_EQ(first.appended(), 5U);
    EXPECT_EQ(any->candidates_left(), 1U);
}

// The inputs are an empty input, five bytes of text, and the first nine bytes of a QBR file. None
// of them should be taken by any format.
TEST(AnyReader, NothingMatches) {
    const auto qbr = qbr_file();
    const std::vector<std::uint8_t> truncated_header(qbr.begin(), qbr.begin() + 9);
    for (const auto& bytes :
         {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'},
          truncated_header}) {
        auto any = detecting(testing::bytes_source(bytes));
        Batch batch;
        EXPECT_EQ(any->read(batch, 1024).message(), "No matching format found");
        // The failure stays: a second read gives the same message instead of trying the formats
        // again.
        EXPECT_EQ(any->read(batch, 1024).message(), "No matching format found");
        // `boundary()` still succeeds here, but it holds no box. Calling `value()` on an error
        // would throw and fail the test.
        EXPECT_EQ(any->boundary().value(), std::nullopt);
    }
}

// A QBR file with a header and no block data ends cleanly rather than failing, and it keeps ending
// on every later read.
TEST(AnyReader, HeaderOnlyQbrEnds) {
    QbrWriter file;
    file.header(0, 0, 0, 3, 3, 3);
    auto any = detecting(testing::bytes_source(file.bytes()));
    Batch batch;
    EXPECT_TRUE(any->read(batch, 1024).is_end());
    EXPECT_TRUE(any->read(batch, 1024).is_end());
}

// Asking for the box alone is enough to narrow detection to one candidate. The blocks still come
// out in full afterwards.
TEST(AnyReader, BoundaryNarrowsFirst) {
    auto any = detecting(testing::bytes_source(qbr_file()));
    EXPECT_EQ(any->boundary().value(), Boundary(0, 0, 0, 6, 1, 1));
    EXPECT_EQ(any->candidates_left(), 1U);
    EXPECT_EQ(read_all(*any, 1024).size(), 5U);
}

// Two candidates that both accept the input keep the detection undecided: reads return
// nothing until one of them is dropped, then the buffered blocks come out n at a time.
TEST(AnyReader, PendingBlocksDrainAtMostNPerCall) {
    const auto bytes = qbr_file(20);
    // A candidate that accepts the input for two reads by yielding nothing, so detection cannot
    // settle before its third read.
    struct FailsLater final : SchematicInputStream {
        int calls = 0;
        ReadOutcome read(Batch&, std::size_t) override {
            // Calls 1 and 2 return a count of 0. Call 3 returns the error that removes this
            // candidate.
            return ++calls < 3 ? ReadOutcome::count(0) : ReadOutcome::error("gave up");
        }
        BoundaryResult boundary() override { return std::nullopt; }
    };
    // A two-entry table passed to `new_from` in place of `formats()`, so that only QBR and the
    // stalling candidate compete.
    const Format formats[] = {
        {"QBR",
         [](std::unique_ptr<ByteSource> source) -> std::unique_ptr<SchematicInputStream> {
             return std::make_unique<QBRSchematicInputStream>(std::move(source));
         }},
        {"LATER", [](std::unique_ptr<ByteSource>) -> std::unique_ptr<SchematicInputStream> {
             return std::make_unique<FailsLater>();
         }}};
    auto any = AnySchematicInputStream::new_from(testing::bytes_source(bytes), formats);
    std::vector<std::size_t> sizes;
    while (true) {
        // `read_next(4)` returns an expected holding a pointer to a batch. A null pointer means
        // the stream has ended.
        auto next = any->read_next(4);
        ASSERT_TRUE(next.has_value());
        if (!*next) break;
        sizes.push_back((*next)->size());
    }
    // Two undecided passes, then the third decides with 12 blocks pending.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{0, 0, 4, 4, 4, 4, 3}));
}

TEST(AnyReader, SourceErrorRemovesOnlyTheCandidateThatMetIt) {
    // The QBR candidate meets the failing source while the others fail on their own.
    auto bytes = qbr_file();
    auto any =
        detecting(std::make_unique<testing::ScriptedSource>(bytes, 1024, "gzip: CRC-32 mismatch"));
    Batch batch;
    EXPECT_EQ(any->read(batch, 1024).message(), "No matching format found");
}

// A QBR file far larger than 2048 bytes. Once QBR is decided, the detecting reader's buffer must
// stay within that size for the whole read.
TEST(AnyReader, BufferShrinksOnceDecided) {
    QbrWriter file;
    file.header(0, 0, 0, 999, 999, 0).define("minecraft:stone");
    for (int i = 0; i < 200'000; ++i)
        file.single(2).run(2, 3);
    // Without this, a small input could pass the buffer limit even if the reader held the whole
    // file.
    ASSERT_GT(file.bytes().size(), 400'000U);
    auto any = detecting(testing::bytes_source(file.bytes()));
    std::size_t largest = 0;
    std::size_t blocks = 0;
    while (true) {
        auto next = any->read_next(1024);
        ASSERT_TRUE(next.has_value()) << next.error();
        if (!*next) break;
        blocks += (*next)->size();
        // The buffer size is sampled after every read, so a brief peak would also be caught.
        largest = std::max(largest, any->buffered_bytes());
    }
    EXPECT_EQ(blocks, 800'000U);
    EXPECT_LE(largest, 2048U) << "the buffer must not hold the whole input";
}

// A structure file whose block list is bigger than the rest of the document: once its "size"
// list has ruled out the other formats, no byte of it waits in the shared buffer.
TEST(AnyReader, RootMarkSettlesDetectionBeforeAnyCandidateReads) {
    std::vector<std::array<std::int32_t, 3>> blocks;
    for (int i = 0; i < 100'000; ++i)
        blocks.push_back({i % 100, i / 100 % 100, i / 10'000});
    auto any = detecting(testing::bytes_source(structure_file({100, 100, 10}, blocks)));
    // Before anything is asked of it, the reader has not settled on a format.
    EXPECT_EQ(any->format_key(), std::nullopt);
    ASSERT_TRUE(any->boundary().has_value());
    EXPECT_EQ(any->candidates_left(), 1U);
    EXPECT_EQ(any->format_key(), "MOJANG");
    EXPECT_EQ(any->buffered_bytes(), 0U);
    EXPECT_EQ(read_all(*any, 1024).size(), 100'000U);
}

// The root entries of a Sponge schematic of one box, "Width", "Height" and "Length" long,
// holding `data` (palette numbers of "minecraft:air" 0 and "minecraft:sp" 1).
NbtWriter& add_sponge_part(NbtWriter& doc, std::int16_t edge,
                           const std::vector<std::int32_t>& data) {
    // An edge of 0 makes an empty box, and `data` should then be empty too.
    doc.short_tag("Width", edge).short_tag("Height", edge).short_tag("Length", edge);
    doc.begin_compound("Palette").int_tag("minecraft:air", 0).int_tag("minecraft:sp", 1);
    doc.end_compound();
    return doc.byte_array("BlockData", testing::var_ints(data));
}

// The root entries of a 1x1x1 structure whose one block has `state` of a palette of
// "minecraft:st".
NbtWriter& add_structure_part(NbtWriter& doc, std::int32_t state = 0) {
    doc.int_list("size", {1, 1, 1});
    doc.begin_list("palette", TagKind::Compound, 1)
        .begin_compound()
        .string_tag("Name", "minecraft:st")
        .end_compound()
        .end_list();
    doc.begin_list("blocks", TagKind::Compound, 1)
        .begin_compound()
        .int_list("pos", {0, 0, 0})
        .int_tag("state", state)
        .end_compound();
    return doc.end_list();
}

// What one way of reading a whole stream gave: the blocks, sorted, and the format; or the error.
struct Outcome {
    // Holds either the sorted blocks or the error text of the read.
    std::expected<Seen, std::string> blocks;
    // The format key the stream reported after the read, or no value.
    std::optional<std::string> format;
    bool operator==(const Outcome&) const = default;
};

// `fill_list` writes three coordinates for each block into `positions` and one palette index into
// `indices`. Block i therefore sits at `positions[3i..3i+2]` and its state is
// `states()[indices[i]]`.
Seen seen_in(const BlockArrays& arrays) {
    std::vector<std::int32_t> positions(3 * arrays.count());
    std::vector<std::uint32_t> indices(arrays.count());
    arrays.fill_list(positions.data(), indices.data());
    Seen seen;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        seen.emplace_back(
            BlockPosition{positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]},
            arrays.states()[indices[i]]->name());
    }
    return seen;
}

// The ways the Python reader reads a whole input: read_full, boundary() then read_full,
// read_sparse and read_dense (the box first).
enum class Way { Blocks, BoundaryThenBlocks, Arrays, BoundaryThenArrays };
constexpr Way kWays[] = {Way::Blocks, Way::BoundaryThenBlocks, Way::Arrays,
                         Way::BoundaryThenArrays};

// The box is asked for only for its effect on detection. Its result is discarded, so a failure
// there shows only through the later block read.
Outcome read_whole(SchematicInputStream& stream, Way way) {
    if (way == Way::BoundaryThenBlocks || way == Way::BoundaryThenArrays)
        static_cast<void>(stream.boundary());
    std::expected<Seen, std::string> blocks;
    if (way == Way::Blocks || way == Way::BoundaryThenBlocks) {
        auto batch = stream.read_to_end_into_vec();
        // On failure, `blocks` takes the error, and `value_or` gives an empty batch so that the
        // loop below does nothing.
        if (!batch) blocks = std::unexpected(batch.error());
        for (const Block& block : batch.value_or(Batch{}))
            blocks->emplace_back(block.position, block.state->name());
    } else {
        auto arrays = stream.take_arrays();
        if (arrays)
            blocks = seen_in(*arrays);
        else
            blocks = std::unexpected(arrays.error());
    }
    if (blocks) {
        // Sorting by x, y, z and then name lets ways that yield blocks in different orders compare
        // equal.
        std::ranges::sort(*blocks, {}, [](const auto& block) {
            return std::tuple(block.first.x, block.first.y, block.first.z, block.second);
        });
    }
    // The key is read last, so it reflects whatever the read settled.
    const auto key = stream.format_key();
    return {std::move(blocks), key ? std::optional<std::string>(*key) : std::nullopt};
}

Outcome detected(const std::vector<std::uint8_t>& bytes, Way way) {
    return read_whole(*detecting(testing::bytes_source(bytes)), way);
}

// A root entry marks a format, yet that format fails on the document or finds no block in it;
// another format reads it. The marks only let the marked format go first.
TEST(AnyReader, MarkedFormatThatFailsLeavesTheOthersTheirTurn) {
    // Builds one block at the origin with the given name. The format is left empty here and filled
    // in per case below.
    const auto stone = [](std::string name) {
        return Outcome{Seen{{BlockPosition{0, 0, 0}, std::move(name)}}, std::nullopt};
    };
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        Outcome expected;
        // When the box is asked for first: a marked format that gives one has won.
        std::optional<Outcome> box_first = std::nullopt;
    };
    std::vector<Case> cases;
    {
        NbtWriter doc;
        // A Sponge-only root entry placed ahead of the structure's entries.
        doc.begin_compound().int_tag("PaletteMax", 1);
        cases.push_back({"Sponge's PaletteMax before a structure",
                         add_structure_part(doc).end_compound().bytes(), stone("minecraft:st")});
    }
    {
        NbtWriter doc;
        doc.begin_compound();
        add_sponge_part(doc, 0, {});
        cases.push_back({"an empty Sponge box before a structure",
                         add_structure_part(doc).end_compound().bytes(), stone("minecraft:st")});
    }
    {
        NbtWriter doc;
        doc.begin_compound();
        add_structure_part(doc);
        cases.push_back({"a structure before an empty Sponge box",
                         add_sponge_part(doc, 0, {}).end_compound().bytes(),
                         stone("minecraft:st")});
    }
    {
        NbtWriter doc;
        doc.begin_compound();
        add_sponge_part(doc, 1, {0});
        // A 1 x 1 x 1 Sponge box holding only air. If the box is asked for first, Sponge gives it
        // and wins with no blocks.
        cases.push_back({"Sponge air before a structure",
                         add_structure_part(doc).end_compound().bytes(), stone("minecraft:st"),
                         Outcome{Seen{}, "SPONGE"}});
    }
    {
        NbtWriter doc;
        // A "Size" list with a capital S and no items, placed ahead of a Sponge box holding one
        // "minecraft:sp" block.
        doc.begin_compound().begin_list("Size", TagKind::Int, 0).end_list();
        cases.push_back({"a broken structure size before a Sponge block",
                         add_sponge_part(doc, 1, {1}).end_compound().bytes(),
                         stone("minecraft:sp")});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected format follows from the block's name: "minecraft:st" comes only from the
        // structure part, so it means MOJANG, and any other name means SPONGE.
        c.expected.format =
            c.expected.blocks->front().second == "minecraft:st" ? "MOJANG" : "SPONGE";
        for (const Way way : kWays) {
            SCOPED_TRACE(static_cast<int>(way));
            // Only the two ways that ask for the box first use `box_first`. Where a case leaves
            // `box_first` empty, they expect the same result as the other ways.
            const bool box_first = way == Way::BoundaryThenBlocks || way == Way::BoundaryThenArrays;
            EXPECT_EQ(detected(c.bytes, way),
                      box_first ? c.box_first.value_or(c.expected) : c.expected);
        }
    }
}

// The format found fails late, or the input does: whichever way the blocks are read, they fail
// with the text of detection, and the causes say why.
TEST(AnyReader, FormatFoundFailsAsDetectionInEveryWay) {
    // The block refers to state 5, but the palette has only one entry.
    NbtWriter missing_state;
    missing_state.begin_compound();
    add_structure_part(missing_state, 5).end_compound();
    QbrWriter broken_qbr;
    broken_qbr.header(0, 0, 0, 3, 0, 0)
        .define("minecraft:q")
        .run(2, 2)
        .single(8);  // 8: never defined
    // Its first 20 bytes form the truncated input of the third case.
    const auto qbr = qbr_file();
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::optional<std::string> input_failure;
        std::string cause;  // the start of one cause beside the input's
    };
    const Case cases[] = {
        {"a state the palette lacks", missing_state.bytes(), std::nullopt,
         "MOJANG: Temporary ID not found in actual palette"},
        {"a QBR state never defined", broken_qbr.bytes(), std::nullopt, "QBR: QBR: "},
        {"a failing input after a QBR header",
         {qbr.begin(), qbr.begin() + 20},
         "gzip: unexpected end of compressed data",
         "SPONGE: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Way way : kWays) {
            SCOPED_TRACE(static_cast<int>(way));
            // Cases with an input failure read through a scripted source carrying that text. The
            // other cases read their bytes as they are.
            auto any = detecting(c.input_failure ? std::make_unique<testing::ScriptedSource>(
                                                       c.bytes, 7, *c.input_failure)
                                                 : testing::bytes_source(c.bytes));
            const Outcome outcome = read_whole(*any, way);
            EXPECT_EQ(outcome.blocks, std::unexpected(std::string("No matching format found")));
            EXPECT_EQ(outcome.format, std::nullopt);
            auto causes = any->failure_causes();
            ASSERT_FALSE(causes.empty());
            if (c.input_failure) {
                // The input's own failure comes first, prefixed "input: ". It is removed so that
                // the count below looks only at the format causes.
                EXPECT_EQ(causes.front(), "input: " + *c.input_failure);
                causes.erase(causes.begin());
            }
            // Exactly one cause starts with the expected prefix. A duplicate or a missing reason
            // fails the test.
            EXPECT_EQ(
                std::ranges::count_if(
                    causes, [&](const std::string& cause) { return cause.starts_with(c.cause); }),
                1);
        }
    }
}

// The causes name each format with its own reason; the input's own failure is said once.
TEST(AnyReader, FailureCausesSayEachReasonOnce) {
    auto sponge = sponge_file();
    sponge[sponge.size() - 2] = 0x80;  // a VarInt running past the data
    struct Case {
        std::string name;
        std::unique_ptr<ByteSource> source;
        // The full texts, in the order `failure_causes()` must return them.
        std::vector<std::string> causes;
    };
    Case cases[] = {
        {"broken Sponge data",
         testing::bytes_source(sponge),
         {"SPONGE: Sponge: Failed to process blocks: Sponge: VarInt array ended unexpectedly",
          "MOJANG: Mojang: Size not found in header",
          "QBR: QBR: Invalid magic number. Expected 0x514252484452, got 0xA",
          "LITEMATICA: Litematica: Missing or invalid 'Version' tag",
          "MCEDIT: MCEdit: Missing or invalid 'Materials' tag",
          "MCSTRUCTURE: MCSTRUCTURE: Failed to read NBT data: NBT: unexpected end of input at "
          "byte 132"}},
        {"failing input",
         std::make_unique<testing::ScriptedSource>(std::vector<std::uint8_t>{}, 1024,
                                                   "gzip: CRC-32 mismatch"),
         {"input: gzip: CRC-32 mismatch"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto any = detecting(std::move(c.source));
        // The box is asked for first, so detection has already failed before the read.
        static_cast<void>(any->boundary());
        Batch batch;
        EXPECT_EQ(any->read(batch, 1024).message(), "No matching format found");
        EXPECT_EQ(any->format_key(), std::nullopt);
        // For the failing input, only the input's cause appears. No format adds its own reason for
        // that same failure.
        EXPECT_EQ(any->failure_causes(), c.causes);
    }
}

}  // namespace
}  // namespace qubra
