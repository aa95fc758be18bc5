/*
 * Checks the QBR reader against byte streams built by the test-side QbrWriter. The covered
 * behaviour is the header becoming a Boundary, full and derived (diff) definitions, singles and
 * runs, air runs that use up positions without yielding blocks, batches that resume across calls,
 * and the array export. Each test builds a file, turns its bytes into a fresh stream with
 * stream_of, and compares what read_next, read, read_to_end_into_vec or take_arrays return.
 * Failures are expected to be final: after one read fails, later reads, boundary() and the export
 * all give the same message.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "decoded/block_arrays.hpp"
#include "formats/qbr/qbr_reader.hpp"
#include "support/qbr_writer.hpp"
#include "support/sources.hpp"

namespace qubra {
namespace {

using testing::QbrWriter;
using Seen = std::vector<std::pair<BlockPosition, std::string>>;

// Wraps the writer's finished bytes in an in-memory source, so each call gives a new stream that
// starts at the header.
QBRSchematicInputStream stream_of(const QbrWriter& writer) {
    return QBRSchematicInputStream(testing::bytes_source(writer.bytes()));
}

// Pairs each block's position with its state name, so batches compare as plain values; each
// block's state pointer is dereferenced and must be set.
Seen names(const Batch& batch) {
    Seen seen;
    for (const Block& block : batch)
        seen.emplace_back(block.position, block.state->name());
    return seen;
}

// A whole file spelled out: the header of a 2x1x1 box, one definition and one run of two.
TEST(QbrReader, SmallFileByteForByte) {
    // The bytes are kept literal so the test checks the reader against a fixed layout and then
    // checks that the test-side writer builds exactly these bytes.
    const std::vector<std::uint8_t> bytes = {0xD2, 0x88, 0xA1, 0x92, 0xA5, 0xA8, 0x14, 0x01, 0,
                                             0,    0,    1,    0,    0,    0,    0x00, 0x00, 0x0F,
                                             'm',  'i',  'n',  'e',  'c',  'r',  'a',  'f',  't',
                                             ':',  's',  't',  'o',  'n',  'e',  0x03, 0x02};
    QBRSchematicInputStream stream(testing::bytes_source(bytes));
    EXPECT_EQ(stream.boundary().value(), Boundary(0, 0, 0, 2, 1, 1));
    EXPECT_EQ(names(stream.read_to_end_into_vec().value()),
              (Seen{{{0, 0, 0}, "minecraft:stone"}, {{1, 0, 0}, "minecraft:stone"}}));
    // header takes the maximum corner inclusively: max (1,0,0) over min (0,0,0) gives sizes 1-0+1
    // = 2, 1 and 1, the box checked above.
    EXPECT_EQ(QbrWriter().header(0, 0, 0, 1, 0, 0).define("minecraft:stone").run(2, 2).bytes(),
              bytes);
}

// Singles, runs (of none too), air runs, codes of one and two bytes and definitions between
// them, over more bytes than one read takes: the export gives the blocks reads give.
TEST(QbrReader, ArraysMatchReads) {
    // 32*16*16 = 8192 positions; x runs from -3 to 28, which the header receives as min_x + 31.
    const Boundary box(-3, 0, 2, 32, 16, 16);
    QbrWriter file;
    file.header(box.min_x, box.min_y, box.min_z, box.min_x + 31, 15, box.min_z + 15, 3);
    file.define("minecraft:air");
    // Counts definitions made so far, air included, so the codes in use are 2, 4, ..., 2*entries.
    std::int32_t entries = 1;
    std::uint32_t seed = 7;
    for (std::uint64_t filled = 0; filled < box.volume();) {
        // A linear congruential step from a fixed seed makes the same file on every run.
        seed = seed * 1664525U + 1013904223U;
        // The first 69 turns all define states, which pushes codes past 127 and into two VarInt
        // bytes; later, about one turn in 61 adds a definition between runs.
        if (seed % 61 == 0 || entries < 70) {
            file.define("minecraft:s" + std::to_string(entries++));
            continue;
        }
        // Picks an even code among those defined; once entries reaches 70 it ranges from 2 to 140.
        const std::int32_t id = 2 * (1 + static_cast<std::int32_t>((seed >> 8) % entries));
        // Lengths run from 0 to 5 and are cut to what is left, so the runs end exactly at the
        // volume; a length of 0 writes a run that covers nothing.
        const auto length = std::min<std::uint64_t>((seed >> 20) % 6, box.volume() - filled);
        // A length of 1 is sometimes a single and sometimes a run of one, so both encodings go
        // through the same position handling.
        if (length == 1 && seed % 2 == 0) {
            file.single(id);
        } else {
            file.run(id, static_cast<std::int32_t>(length));
        }
        filled += length;
    }
    // Guards the premise that the file needs more than one source read, so records straddle read
    // boundaries.
    ASSERT_GT(file.bytes().size(), 8192U);
    auto reading = stream_of(file);
    const Batch blocks = reading.read_to_end_into_vec().value();
    // A second stream is needed because the first one has been read to its end.
    auto exporting = stream_of(file);
    const BlockArrays arrays = exporting.take_arrays().value();
    EXPECT_EQ(arrays.box(), box);
    EXPECT_EQ(arrays.count(), blocks.size());
    // fill_grid writes one index into arrays.states() per position in XYZ order: x slowest, z
    // fastest.
    std::vector<std::uint32_t> grid(box.volume());
    arrays.fill_grid(AxisOrder::XYZ, grid.data());
    // Positions that no read returns stay air here, because air runs use up positions without
    // yielding blocks, and the exported grid must agree with that.
    std::vector<std::string> expected(box.volume(), "minecraft:air");
    for (const Block& block : blocks) {
        const auto x = static_cast<std::uint64_t>(block.position.x - box.min_x);
        const auto y = static_cast<std::uint64_t>(block.position.y - box.min_y);
        const auto z = static_cast<std::uint64_t>(block.position.z - box.min_z);
        // The same XYZ index the grid uses: with d_y and d_z both 16, relative position (1,2,3)
        // lands at (1*16+2)*16+3 = 291.
        expected[(x * box.d_y + y) * box.d_z + z] = block.state->name();
    }
    for (std::size_t i = 0; i < grid.size(); ++i)
        ASSERT_EQ(arrays.states()[grid[i]]->name(), expected[i]) << i;
}

TEST(QbrReader, RunsSplitOverCalls) {
    QbrWriter file;
    file.header(0, 0, 0, 9, 0, 0).define("minecraft:stone").run(2, 10);
    auto stream = stream_of(file);
    std::vector<std::size_t> sizes;
    while (true) {
        // read_next gives an error, an empty value at the end, or a batch of at most 4 blocks.
        auto next = stream.read_next(4);
        ASSERT_TRUE(next.has_value());
        if (!*next) break;
        sizes.push_back((*next)->size());
        // The run of 10 is cut at 4 per call and resumed where it stopped, so the batches start at
        // x 0, 4 and 8.
        EXPECT_EQ((*next)->front().position.x, static_cast<std::int32_t>(4 * (sizes.size() - 1)));
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{4, 4, 2}));
    Batch batch;
    // Reading again after the end reports the end once more instead of failing.
    EXPECT_TRUE(stream.read(batch, 4).is_end()) << "end repeats";
}

TEST(QbrReader, AirRunsConsumePositionsAndDiffsDerive) {
    QbrWriter file;
    file.header(0, 0, 0, 1, 1, 1, 5)
        .define("minecraft:oak_log[axis=y]")  // 2
        .define("minecraft:air")              // 4
        .define_diff(2, "+axis=x")            // 6
        .single(2)
        .run(4, 3)
        .single(6);
    auto stream = stream_of(file);
    // The single takes position 0 and the air run takes positions 1 to 3 without blocks. The last
    // single takes position 4, so only two blocks come back.
    const auto blocks = stream.read_to_end_into_vec().value();
    ASSERT_EQ(blocks.size(), 2U);
    EXPECT_EQ(blocks[0].position, (BlockPosition{0, 0, 0}));
    // ZYX walks x fastest: positions 0..3 are (0,0,0), (1,0,0), (0,1,0), (1,1,0).
    EXPECT_EQ(blocks[1].position, (BlockPosition{0, 0, 1}));
    // The derived definition starts from the log's state with axis set to x, so it carries the
    // log's properties with that one change.
    EXPECT_EQ(blocks[1].state->properties(), (Properties{{"axis", "x"}}));
}

TEST(QbrReader, DefinitionsOfOtherNamespaces) {
    QbrWriter file;
    // A namespace other than minecraft is accepted, and the bracketed part becomes the state's
    // properties.
    file.header(0, 0, 0, 0, 0, 0).define("create:shaft[axis=y]").single(2);
    auto stream = stream_of(file);
    const auto blocks = stream.read_to_end_into_vec().value();
    ASSERT_EQ(blocks.size(), 1U);
    EXPECT_EQ(blocks[0].state->name(), "create:shaft");
    EXPECT_EQ(blocks[0].state->properties(), (Properties{{"axis", "y"}}));
}

TEST(QbrReader, BlocksShareTheirPaletteState) {
    QbrWriter file;
    file.header(0, 0, 0, 3, 0, 0).define("minecraft:stone").run(2, 4);
    auto stream = stream_of(file);
    const auto blocks = stream.read_to_end_into_vec().value();
    // Same pointer: the blocks of a run share the one state object their definition made instead
    // of each getting a copy.
    EXPECT_EQ(blocks.front().state.get(), blocks.back().state.get());
}

TEST(QbrReader, EndOfInputAtEachPlace) {
    const auto header = QbrWriter().header(0, 0, 0, 3, 0, 0);
    // Copies the shared header writer so each case appends its records to its own file.
    const auto with = [&](auto&& build) {
        QbrWriter file = header;
        build(file);
        return file;
    };
    struct Case {
        const char* what;
        QbrWriter file;
        std::string error;  // empty: the stream ends normally
    };
    // Ending inside a record's leading code counts as a normal end of the blocks. Ending inside a
    // string, a run count or a definition's id is an error. The lone bytes with their high bit set
    // leave a VarInt unfinished.
    const Case cases[] = {
        {"after the header", header, ""},
        {"inside a code", with([](QbrWriter& f) { f.define("minecraft:stone").raw({0x82}); }), ""},
        {"inside a string",
         with([](QbrWriter& f) { f.var_int(0).var_int(0).var_int(9).raw({'m'}); }), kUnexpectedEnd},
        {"inside a run count",
         with([](QbrWriter& f) { f.define("minecraft:stone").var_int(3).raw({0x80}); }),
         kUnexpectedEnd},
        {"inside a definition's id", with([](QbrWriter& f) { f.var_int(1); }), kUnexpectedEnd},
    };
    for (const Case& c : cases) {
        auto stream = stream_of(c.file);
        const auto result = stream.read_to_end_into_vec();
        if (c.error.empty()) {
            EXPECT_TRUE(result.has_value()) << c.what;
            // A normal end still leaves the header's boundary readable.
            EXPECT_EQ(stream.boundary().value(), Boundary(0, 0, 0, 4, 1, 1)) << c.what;
        } else {
            ASSERT_FALSE(result.has_value()) << c.what;
            EXPECT_EQ(result.error(), c.error) << c.what;
        }
    }
}

struct ErrorCase {
    const char* what;
    QbrWriter file;
    std::string error;
};

class QbrErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(QbrErrors, AreReportedAndFinal) {
    auto stream = stream_of(GetParam().file);
    Batch batch;
    // Reads in large batches until the outcome is no longer a count, so an error that comes after
    // some blocks is still reached.
    ReadOutcome first = stream.read(batch, 1024);
    while (first.is_count())
        first = stream.read(batch, 1024);
    ASSERT_TRUE(first.is_error()) << GetParam().what;
    EXPECT_EQ(first.message(), GetParam().error);
    // After an error, both a further read and boundary() repeat the same message instead of going
    // on.
    EXPECT_EQ(stream.read(batch, 1024).message(), GetParam().error) << "errors are final";
    EXPECT_EQ(stream.boundary().error(), GetParam().error) << "errors are final";
    // The export takes the records its own way and fails alike.
    auto exporting = stream_of(GetParam().file);
    // take_arrays decodes the records along its own path, yet it must fail with the very same
    // message.
    const auto arrays = exporting.take_arrays();
    ASSERT_FALSE(arrays.has_value()) << GetParam().what;
    EXPECT_EQ(arrays.error(), GetParam().error) << GetParam().what;
}

// A 4x1x1 header shared by the cases whose fault lies after the header.
QbrWriter header4() {
    return QbrWriter().header(0, 0, 0, 3, 0, 0);
}

// Compare "max far below min" with "empty x axis": a maximum one below the minimum is an axis of
// size 0, which is accepted until a block needs a position, while a larger gap is an invalid
// boundary. A run longer than the remaining positions fails as exhausted, air runs included. A
// string length far past the input reports an unexpected end.
INSTANTIATE_TEST_SUITE_P(
    Messages, QbrErrors,
    ::testing::Values(
        ErrorCase{"empty input", QbrWriter(), kUnexpectedEnd},
        ErrorCase{"magic 0", QbrWriter().raw({0}),
                  "QBR: Invalid magic number. Expected 0x514252484452, got 0x0"},
        ErrorCase{"negative magic", QbrWriter().var_long(-1),
                  "QBR: Invalid magic number. Expected 0x514252484452, got 0xFFFFFFFFFFFFFFFF"},
        ErrorCase{"long magic",
                  QbrWriter().raw({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}),
                  "QBR: VarLong too big"},
        ErrorCase{"version 2", QbrWriter().var_long(testing::kQbrMagic).var_int(2),
                  "QBR: Unsupported version. Expected 1, got 2"},
        ErrorCase{"version -1", QbrWriter().var_long(testing::kQbrMagic).var_int(-1),
                  "QBR: Unsupported version. Expected 1, got -1"},
        ErrorCase{
            "corner too big",
            QbrWriter().var_long(testing::kQbrMagic).var_int(1).raw({0x80, 0x80, 0x80, 0x80, 0x80}),
            "QBR: VarInt too big"},
        ErrorCase{"axis order 6", QbrWriter().header(0, 0, 0, 1, 1, 1, 6),
                  "QBR: Invalid AxisOrder 6"},
        ErrorCase{"truncated header",
                  QbrWriter().var_long(testing::kQbrMagic).var_int(1).var_int(0), kUnexpectedEnd},
        ErrorCase{"code too big", header4().raw({0xff, 0xff, 0xff, 0xff, 0xff}),
                  "QBR: VarInt too big"},
        ErrorCase{"negative string length", header4().var_int(0).var_int(0).var_int(-1),
                  "Negative string length"},
        ErrorCase{"invalid utf-8", header4().var_int(0).var_int(0).var_int(2).raw({0xc3, 0x28}),
                  "Invalid UTF-8 at byte 0"},
        ErrorCase{"huge string", header4().var_int(0).var_int(0).var_int(INT32_MAX).raw({'a', 'b'}),
                  kUnexpectedEnd},
        ErrorCase{
            "parse error", header4().define("stone[a=b]"),
            "QBR: Parse error: Malformed BlockState string: 'stone' must start with 'minecraft:'"},
        ErrorCase{"missing ref", header4().define("minecraft:stone").define_diff(3, "+a=b"),
                  "QBR: Missing Ref ID 3"},
        ErrorCase{"diff error", header4().define("minecraft:stone").define_diff(2, "+a=1.5"),
                  "QBR: Diff error: Malformed difference string: illegal character in '+a=1.5'"},
        ErrorCase{"unknown single", header4().define("minecraft:stone").single(4),
                  "QBR: Unknown Palette ID 4"},
        ErrorCase{"unknown run", header4().define("minecraft:stone").run(4, 1),
                  "QBR: Unknown Palette ID 4"},
        ErrorCase{"negative code", header4().define("minecraft:stone").single(-2),
                  "QBR: Unknown Palette ID -2"},
        ErrorCase{"negative run", header4().define("minecraft:stone").run(2, -5),
                  "QBR: Negative run length -5"},
        ErrorCase{"run too long", header4().define("minecraft:stone").run(2, 5),
                  "QBR: Iterator exhausted"},
        ErrorCase{"air run too long", header4().define("minecraft:air").run(2, 5),
                  "QBR: Iterator exhausted"},
        ErrorCase{"max far below min",
                  QbrWriter().header(0, 0, 10, 1, 0, 0).define("minecraft:stone").single(2),
                  "QBR: Invalid boundary: maximum z 0 is below minimum 10"},
        ErrorCase{"empty x axis",
                  QbrWriter().header(5, 0, 0, 4, 0, 0).define("minecraft:air").single(2),
                  "QBR: Iterator exhausted"}),
    [](const auto& info) {
        // Parameter names may hold only letters, digits and underscores, so "invalid utf-8"
        // becomes "invalid_utf_8".
        std::string name = info.param.what;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

TEST(QbrReader, ZeroSizeAxisWithOnlyDefinitionsIsEmpty) {
    QbrWriter file;
    // Max x 4 below min x 5 gives x size 0, and a run of zero uses no positions, so nothing fails
    // and no block is read.
    file.header(5, 0, 0, 4, 0, 0).define("minecraft:stone").run(2, 0);
    auto stream = stream_of(file);
    EXPECT_EQ(stream.boundary().value(), Boundary(5, 0, 0, 0, 1, 1));
    EXPECT_TRUE(stream.read_to_end_into_vec().value().empty());
}

TEST(QbrReader, ZeroAndBoundaryFirst) {
    QbrWriter file;
    file.header(-1, -2, -3, 0, 0, 0).define("minecraft:stone").run(2, 3);
    // A raw pointer is kept to read the call count after the stream takes ownership; it stays
    // valid only while the stream lives.
    auto* source = new testing::ScriptedSource(file.bytes(), 1);
    QBRSchematicInputStream stream{std::unique_ptr<ByteSource>(source)};
    // Max corner (0,0,0) over min (-1,-2,-3) gives sizes 0+1+1 = 2, 3 and 4.
    EXPECT_EQ(stream.boundary().value(), Boundary(-1, -2, -3, 2, 3, 4));
    const std::size_t calls_after_header = source->calls();
    EXPECT_EQ(stream.boundary().value(), Boundary(-1, -2, -3, 2, 3, 4));
    // The header is read once and the boundary is cached, so the second call makes no source
    // calls.
    EXPECT_EQ(source->calls(), calls_after_header) << "the header is read once";
    Batch batch;
    // A request for zero blocks gives a count of zero, not the end, and all three blocks can still
    // be read afterwards.
    ReadOutcome zero = stream.read(batch, 0);
    EXPECT_TRUE(zero.is_count());
    EXPECT_EQ(zero.appended(), 0U);
    EXPECT_TRUE(batch.empty());
    EXPECT_EQ(stream.read_to_end_into_vec().value().size(), 3U);
}

TEST(QbrReader, FailingSourceWhileReadingACodeIsAnError) {
    QbrWriter file;
    file.header(0, 0, 0, 3, 0, 0).define("minecraft:stone").single(2);
    // The source's own failure message comes back unchanged as the read error.
    QBRSchematicInputStream stream(
        std::make_unique<testing::ScriptedSource>(file.bytes(), 3, "gzip: CRC-32 mismatch"));
    Batch batch;
    ReadOutcome outcome = stream.read(batch, 1024);
    EXPECT_TRUE(outcome.is_error());
    EXPECT_EQ(outcome.message(), "gzip: CRC-32 mismatch");
}

TEST(QbrReader, ResumesRunsAcrossCallsInEveryOrder) {
    // Axis orders 0 to 5 are valid; 6 is rejected, as the error cases show.
    for (std::uint8_t order = 0; order < 6; ++order) {
        QbrWriter file;
        // The box of 3*4*5 = 60 positions is filled by 7 blocks, 5 air positions and 48 blocks, so
        // 55 blocks come back.
        file.header(0, 0, 0, 2, 3, 4, order)
            .define("minecraft:a")
            .define("minecraft:air")
            .run(2, 7)
            .run(4, 5)
            .run(2, 48);
        auto whole = stream_of(file);
        const auto expected = whole.read_to_end_into_vec().value();
        auto piecewise = stream_of(file);
        Batch pieces;
        while (true) {
            // Batches of 3 cut the runs at offsets that differ from their starts, so resuming
            // mid-run is checked in every order.
            auto next = piecewise.read_next(3);
            ASSERT_TRUE(next.has_value());
            if (!*next) break;
            pieces.insert(pieces.end(), (*next)->begin(), (*next)->end());
        }
        ASSERT_EQ(pieces.size(), expected.size());
        for (std::size_t i = 0; i < pieces.size(); ++i)
            EXPECT_EQ(pieces[i].position, expected[i].position);
        EXPECT_EQ(expected.size(), 55U);
    }
}

}  // namespace
}  // namespace qubra
