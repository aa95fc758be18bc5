/*
 * Tests GzipOrNbtSource, which stands in front of the gzip stage: input that is a whole plain NBT
 * document in an allowed byte order passes through unchanged, and other input is handled as gzip.
 * For input that is neither, Otherwise picks between gzip's exact error (FailAsGzip) and the
 * single kNeitherGzipNorNbt message (SayNeither). Inputs arrive through scripted sources in small
 * pieces so that magic bytes and documents span several reads, and a failing inner source is
 * checked to surface as its own error.
 */
#include "nbt/gzip_or_nbt_source.hpp"

#include <gtest/gtest.h>

#include <bit>

#include "io/gzip_source.hpp"
#include "nbt/nbt_reader.hpp"
#include "nbt/nbt_tree_writer.hpp"
#include "support/nbt_writer.hpp"
#include "support/sources.hpp"

namespace qubra {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Orders = GzipOrNbtSource::Orders;
using Otherwise = GzipOrNbtSource::Otherwise;

// A big-endian document with nested lists and a negative int, used plain, gzipped, cut and with a
// trailing byte.
Bytes big_document() {
    testing::NbtWriter doc;
    doc.begin_compound()
        .int_list("size", {2, 3, 4})
        .string_tag("name", "hut")
        .begin_list("layers", TagKind::List, 1)
        .int_list("", {0, -1, 5})
        .end_list()
        .end_compound();
    return doc.bytes();
}

// The same tree written little-endian: a whole document only under the LittleEndian or Either
// orders.
Bytes little_document() {
    const auto tree = read_nbt_document(testing::bytes_source(big_document())).value();
    return write_nbt_document(tree, std::endian::little).value();
}

// What a GzipSource alone makes of the bytes: the outcome plain input keeps when it is no
// document of the orders asked.
std::expected<Bytes, std::string> as_gzip(const Bytes& bytes) {
    // The reference for rejected input: what a bare GzipSource makes of the same bytes.
    GzipSource gzip(testing::bytes_source(bytes));
    return testing::drain(gzip);
}

std::expected<Bytes, std::string> through(std::unique_ptr<ByteSource> input, Orders orders,
                                          Otherwise otherwise) {
    GzipOrNbtSource source(std::move(input), orders, otherwise);
    // Drains in reads of 1000 bytes.
    return testing::drain(source, 1000);
}

TEST(GzipOrNbtSource, PlainDocumentsOfTheOrdersAskedPassAsTheyAre) {
    const Bytes big = big_document();
    const Bytes little = little_document();
    // A gzip member followed by garbage still reads as the member under every order.
    Bytes member_and_garbage = testing::gzip(big);
    member_and_garbage.insert(member_and_garbage.end(), {1, 2, 3});
    // One byte past a whole document makes it no document, so it is rejected rather than cut back.
    Bytes trailing = big;
    trailing.push_back(0);
    // A QBR header, which starts with neither gzip magic nor NBT.
    const Bytes qbr = {'Q', 'B', 'R', 'H', 'D', 'R', 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* name;
        Bytes input;
        std::optional<Bytes> big, little, either;  // the bytes read, or none for a failure
    };
    const Case cases[] = {
        {"gzip", testing::gzip(big), big, big, big},
        {"a gzip member and garbage", member_and_garbage, big, big, big},
        {"plain big-endian", big, big, std::nullopt, big},
        {"plain little-endian", little, std::nullopt, little, little},
        {"a byte after the document", trailing, std::nullopt, std::nullopt, std::nullopt},
        {"cut short", Bytes(big.begin(), big.end() - 2), std::nullopt, std::nullopt, std::nullopt},
        {"not NBT", qbr, std::nullopt, std::nullopt, std::nullopt},
        {"empty", {}, std::nullopt, std::nullopt, std::nullopt},
        {"half the gzip magic", {0x1f}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [orders, expected] :
             {std::pair{Orders::BigEndian, c.big}, std::pair{Orders::LittleEndian, c.little},
              std::pair{Orders::Either, c.either}}) {
            SCOPED_TRACE(static_cast<int>(orders));
            // Pieces of 5 bytes: the magic and the documents arrive across reads.
            const auto source = [&] {
                return std::make_unique<testing::ScriptedSource>(c.input, 5);
            };
            const auto gzip_way = through(source(), orders, Otherwise::FailAsGzip);
            const auto neither_way = through(source(), orders, Otherwise::SayNeither);
            // Accepted input reads the same under both Otherwise choices; only rejection differs
            // between them.
            if (expected) {
                EXPECT_EQ(gzip_way, *expected);
                EXPECT_EQ(neither_way, *expected);
                continue;
            }
            EXPECT_EQ(gzip_way, as_gzip(c.input)) << "the text gzip gives, byte for byte";
            // SayNeither replaces whatever gzip would say with the one fixed message.
            EXPECT_EQ(neither_way, std::unexpected(std::string(kNeitherGzipNorNbt)));
        }
    }
}

// A failing input is the input's failure either way, where gzip would have met it.
TEST(GzipOrNbtSource, TheInputsOwnFailureStaysItsOwn) {
    const Bytes big = big_document();
    // Cuts at nothing, inside the magic, inside the document and after the whole document, each
    // followed by the scripted source's error.
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{6}, big.size()}) {
        SCOPED_TRACE(cut);
        const Bytes start(big.begin(), big.begin() + static_cast<std::ptrdiff_t>(cut));
        const auto failing = [&] {
            // Four-byte pieces of start, then the scripted error.
            return std::make_unique<testing::ScriptedSource>(start, 4, "disk on fire");
        };
        GzipSource gzip(failing());
        // With FailAsGzip the result, error included, matches a bare GzipSource over the same
        // failing input.
        EXPECT_EQ(through(failing(), Orders::BigEndian, Otherwise::FailAsGzip),
                  testing::drain(gzip));
        // With SayNeither the inner source's error wins over kNeitherGzipNorNbt, even where the
        // bytes read so far are no document.
        EXPECT_EQ(through(failing(), Orders::Either, Otherwise::SayNeither),
                  std::unexpected(std::string("disk on fire")));
    }
}

// The first read of the input comes at construction, as gzip's header read did; a plain
// document is read whole only when its bytes are first asked for.
TEST(GzipOrNbtSource, ReadsTheStartAtOnceAndTheRestWhenAsked) {
    // Gzip and plain input must both give the same decoded document.
    for (const Bytes& input : {testing::gzip(big_document()), big_document()}) {
        auto scripted = std::make_unique<testing::ScriptedSource>(input, 8);
        // A reference kept before ownership moves, to count the inner source's calls afterwards.
        const testing::ScriptedSource& calls = *scripted;
        GzipOrNbtSource source(std::move(scripted), Orders::BigEndian, Otherwise::FailAsGzip);
        // At least one inner read has happened before GzipOrNbtSource is read at all.
        EXPECT_GE(calls.calls(), 1U);
        EXPECT_EQ(testing::drain(source), big_document());
    }
}

}  // namespace
}  // namespace qubra
