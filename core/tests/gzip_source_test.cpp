/*
 * Tests GzipSource with every inflater the build provides, through a suite parameterised by an
 * index into inflaters(). Payloads come from two seeded generators, incompressible bytes and a
 * stream of repeated words, gzipped by the test helper at several levels, fed through
 * ScriptedSource in pieces of a chosen size and drained in reads of a chosen size. The tests pin
 * round trips, the exact error text for bad headers, cuts and damaged trailers, that an error
 * repeats on later reads, that reading stops at the end of the first member, and that an inner
 * source's error passes through unchanged.
 */
#include "io/gzip_source.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <numeric>
#include <string_view>

#include "io/inflaters.hpp"
#include "support/sources.hpp"

namespace qubra {
namespace {

using testing::ScriptedSource;
using Bytes = std::vector<std::uint8_t>;

// Incompressible: deflate stores it.
Bytes noise(std::size_t size) {
    // Each byte is the top byte of a 32-bit state advanced by a fixed multiply-add, so the output
    // is the same on every run.
    Bytes data(size);
    std::uint32_t seed = 7;
    for (auto& byte : data) {
        seed = seed * 1103515245U + 12345U;
        // The high byte is taken because the low bits of such a power-of-two multiply-add sequence
        // repeat with short periods.
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    return data;
}

// Words from a small vocabulary: literals, matches and long distances, as in NBT documents.
Bytes text(std::size_t size) {
    using namespace std::string_view_literals;
    // The words repeat, giving deflate literals and back references; some entries are raw bytes
    // rather than text.
    static constexpr std::string_view kWords[] = {"minecraft:"sv,
                                                  "stone"sv,
                                                  "air"sv,
                                                  "Palette"sv,
                                                  "oak_stairs[facing=north]"sv,
                                                  "\x0a\x00\x03"sv,
                                                  "BlockData"sv,
                                                  "\x01\x00\x00\x00"sv};
    Bytes data;
    std::uint32_t seed = 11;
    while (data.size() < size) {
        seed = seed * 1103515245U + 12345U;
        // Bits 16 and up of the state pick the word, avoiding the short-period low bits.
        const std::string_view word = kWords[(seed >> 16) % std::size(kWords)];
        data.insert(data.end(), word.begin(), word.end());
    }
    // The last word may overshoot, so the data is trimmed to exactly size bytes.
    data.resize(size);
    return data;
}

// Runs each case with every inflater the build has: the one the build uses and zlib.
class GzipSourceTest : public ::testing::TestWithParam<std::size_t> {
  protected:
    // The parameter is an index into inflaters(), looked up on each call.
    const InflaterKind& kind() const { return inflaters()[GetParam()]; }

    GzipSource source(Bytes bytes, std::size_t piece = 8192) const {
        // Each inner read hands over at most piece bytes.
        return source(std::make_unique<ScriptedSource>(std::move(bytes), piece));
    }
    GzipSource source(std::unique_ptr<ByteSource> inner) const {
        // Each source gets a fresh inflater from the kind under test.
        return GzipSource(std::move(inner), kind().create());
    }
    // piece shapes how the compressed input arrives; read_size shapes the output requests made of
    // GzipSource.
    std::expected<Bytes, std::string> gunzip(Bytes bytes, std::size_t piece = 8192,
                                             std::size_t read_size = 1000) const {
        auto gzip = source(std::move(bytes), piece);
        return testing::drain(gzip, read_size);
    }
};

TEST_P(GzipSourceTest, RoundTripsInAnyPieceSize) {
    const struct {
        Bytes data;
        int level;
    } inputs[] = {{noise(100000), 6}, {text(300000), 6}, {text(300000), 1},
                  {text(100000), 0},  {text(70000), 9},  {{}, 6}};
    const struct {
        std::size_t piece;
        std::size_t read_size;
    } pieces[] = {{1, 1000}, {7, 1}, {8192, 1000}, {8192, 1 << 20}};
    for (const auto& input : inputs) {
        const Bytes member = testing::gzip(input.data, input.level);
        for (const auto& [piece, read_size] : pieces) {
            const auto result = gunzip(member, piece, read_size);
            ASSERT_TRUE(result.has_value()) << result.error();
            // Compared with == so that a failure prints the case below instead of the buffers.
            EXPECT_TRUE(result.value() == input.data)
                << input.data.size() << " bytes at level " << input.level << ", pieces of " << piece
                << ", reads of " << read_size;
        }
    }
}

TEST_P(GzipSourceTest, Failures) {
    const auto member = testing::gzip(noise(5000));
    const auto stored = testing::gzip(text(5000), 0);
    const auto compressed = testing::gzip(text(5000));
    // Flips the low bit of the byte from_end places from the end; the trailer is CRC-32 then
    // length, four bytes each, so 8 to 5 hit the CRC and 4 to 1 the length.
    const auto damaged = [](Bytes bytes, std::ptrdiff_t from_end) {
        bytes[bytes.size() - from_end] ^= 1;
        return bytes;
    };
    const auto cut = [](const Bytes& bytes, std::size_t size) {
        return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
    };
    auto method = member;
    // Byte 2 of the gzip header is the compression method, and deflate is 8, so 9 is refused.
    method[2] = 9;
    // Cuts inside the fixed header give the header error; any cut after it, up to one byte short
    // of the trailer's end, gives the compressed-data error.
    const struct {
        Bytes bytes;
        std::string error;
    } cases[] = {
        {{}, "gzip: unexpected end of input in header"},
        {{0x1f, 0x8b, 8, 0}, "gzip: unexpected end of input in header"},
        {{'Q', 'B', 'R', 0, 0, 0, 0, 0, 0, 0, 0}, "gzip: invalid header (not gzip data)"},
        {method, "gzip: unsupported compression method 9"},
        {cut(member, 40), "gzip: unexpected end of compressed data"},
        {cut(member, member.size() - 3), "gzip: unexpected end of compressed data"},
        {cut(compressed, compressed.size() - 8), "gzip: unexpected end of compressed data"},
        {cut(compressed, compressed.size() - 1), "gzip: unexpected end of compressed data"},
        {cut(stored, stored.size() - 5), "gzip: unexpected end of compressed data"},
        {damaged(member, 8), "gzip: CRC-32 mismatch"},
        {damaged(member, 1), "gzip: length mismatch"},
        {damaged(compressed, 5), "gzip: CRC-32 mismatch"},
        {damaged(compressed, 4), "gzip: length mismatch"},
        {damaged(stored, 7), "gzip: CRC-32 mismatch"},
        {damaged(stored, 2), "gzip: length mismatch"},
    };
    // The trailer may arrive whole, or a byte at a time behind bytes the inflater read ahead.
    for (const std::size_t piece : {1, 8192}) {
        for (const auto& c : cases) {
            const auto result = gunzip(c.bytes, piece);
            ASSERT_FALSE(result.has_value()) << c.error;
            EXPECT_EQ(result.error(), c.error) << "pieces of " << piece;
        }
    }
}

TEST_P(GzipSourceTest, CorruptDeflateDataIsAnError) {
    auto member = testing::gzip(noise(5000));
    for (std::size_t i = 10; i < 30; ++i)
        member[i] = 0xff;
    const auto result = gunzip(member);
    ASSERT_FALSE(result.has_value());
    // Only the prefix is fixed; the detail after it comes from the inflater and may differ between
    // inflaters.
    EXPECT_TRUE(result.error().starts_with("gzip: invalid compressed data: ")) << result.error();
}

// Every damaged byte and every cut ends in the data unchanged or a gzip error, never in other
// data, a crash or a loop.
TEST_P(GzipSourceTest, DamageGivesTheDataOrAnError) {
    const auto data = text(4000);
    for (const int level : {0, 6}) {
        const auto member = testing::gzip(data, level);
        // Starts after the fixed header, so every flip hits deflate data or the trailer.
        for (std::size_t i = 10; i < member.size(); ++i) {
            for (const std::uint8_t mask : {0x01, 0x80, 0xff}) {
                auto bytes = member;
                bytes[i] ^= mask;
                const auto result = gunzip(bytes, 64);
                // Success is accepted only with exactly the input data.
                if (result) {
                    EXPECT_TRUE(*result == data) << "byte " << i << " ^ " << int(mask);
                } else {
                    EXPECT_TRUE(result.error().starts_with("gzip: ")) << result.error();
                }
            }
        }
        // Every length from just past the header to one short of the whole must fail with the same
        // end-of-data error.
        for (std::size_t size = 10; size < member.size(); ++size) {
            const auto result = gunzip(Bytes(member.begin(), member.begin() + size), 64);
            ASSERT_FALSE(result.has_value()) << size;
            EXPECT_EQ(result.error(), "gzip: unexpected end of compressed data") << size;
        }
    }
}

// Where the build has ISA-L beside zlib, both refuse the same damaged input. Which error
// they give may differ: ISA-L accepts a few damaged code tables that zlib refuses, and the
// trailer then catches the other output.
TEST(GzipSource, InflatersRefuseTheSameDamagedInput) {
    // Reduces a run to one of three outcomes, so inflaters that differ only in error text still
    // compare equal.
    const auto outcome = [](const InflaterKind& kind, Bytes bytes, const Bytes& data) {
        GzipSource gzip(std::make_unique<ScriptedSource>(std::move(bytes), 8192), kind.create());
        const auto result = testing::drain(gzip, 8192);
        if (!result) return "an error";
        return *result == data ? "the data" : "other data";
    };
    const auto data = text(8000);
    for (const int level : {0, 1, 9}) {
        const auto member = testing::gzip(data, level);
        for (std::size_t i = 10; i < member.size(); ++i) {
            auto bytes = member;
            // The flipped bit cycles with i, so every bit position is hit across the member.
            bytes[i] ^= static_cast<std::uint8_t>(1U << (i % 8));
            // The last listed inflater sets the expected outcome for all others.
            const std::string expected = outcome(inflaters().back(), bytes, data);
            for (const InflaterKind& kind : inflaters())
                EXPECT_EQ(outcome(kind, bytes, data), expected) << kind.library << ", byte " << i;
        }
    }
}

TEST_P(GzipSourceTest, ErrorsAreFinal) {
    auto corrupt = testing::gzip(noise(5000));
    std::fill(corrupt.begin() + 10, corrupt.begin() + 30, 0xff);
    // A bad header and a bad deflate stream must each fail on the first read and give the same
    // error on the next.
    for (const Bytes& bytes : {Bytes{1, 2, 3}, corrupt}) {
        auto gzip = source(bytes);
        std::uint8_t buffer[16];
        const auto first = gzip.read(buffer);
        ASSERT_FALSE(first.has_value());
        EXPECT_EQ(gzip.read(buffer).error(), first.error());
    }
}

TEST_P(GzipSourceTest, ReadsOnlyTheFirstMemberAndNothingAfterIt) {
    for (const int level : {0, 6}) {
        const auto first = text(3000);
        auto bytes = testing::gzip(first, level);
        // The first member's size, which is also the number of one-byte reads it should take.
        const std::size_t member_size = bytes.size();
        const auto second = testing::gzip(noise(10));
        bytes.insert(bytes.end(), second.begin(), second.end());
        // The second member after the first is not returned.
        EXPECT_TRUE(gunzip(bytes).value() == first);

        // Fed one byte per call, the stage must stop asking once the trailer is complete.
        auto scripted = std::make_unique<ScriptedSource>(bytes, 1);
        const ScriptedSource& calls = *scripted;
        auto gzip = source(std::move(scripted));
        EXPECT_TRUE(testing::drain(gzip).value() == first);
        // At one byte per call, calls equal to member_size mean no byte past the trailer was
        // requested.
        EXPECT_EQ(calls.calls(), member_size) << "level " << level;
    }
}

TEST_P(GzipSourceTest, SourceFailureReachesTheReaderUnchanged) {
    const auto member = testing::gzip(noise(50000));
    // Only the first 2000 bytes, so the scripted error arrives inside the deflate body.
    Bytes part(member.begin(), member.begin() + 2000);
    auto body = source(std::make_unique<ScriptedSource>(part, 512, "ValueError: boom"));
    EXPECT_EQ(testing::drain(body).error(), "ValueError: boom");
    // A lone magic byte, then the error, inside the header read.
    auto header = source(std::make_unique<ScriptedSource>(Bytes{0x1f}, 1, "disk on fire"));
    std::uint8_t buffer[4];
    EXPECT_EQ(header.read(buffer).error(), "disk on fire");
}

TEST_P(GzipSourceTest, OptionalHeaderFieldsAreSkipped) {
    const auto data = noise(100);
    auto member = testing::gzip(data);
    // Add FEXTRA, FNAME, FCOMMENT and FHCRC fields after the fixed header.
    Bytes bytes(member.begin(), member.begin() + 10);
    bytes[3] = 0x04 | 0x08 | 0x10 | 0x02;
    // An extra field of length 3 (little-endian 3, 0) holding abc, the name n, the comment c, and
    // a two-byte header CRC that the expected success shows is skipped, not checked.
    bytes.insert(bytes.end(), {3, 0, 'a', 'b', 'c', 'n', 0, 'c', 0, 0xaa, 0xbb});
    bytes.insert(bytes.end(), member.begin() + 10, member.end());
    EXPECT_EQ(gunzip(bytes).value(), data);
}

TEST(GzipSource, AnInflaterThatCannotStartFailsAfterTheHeader) {
    const auto member = testing::gzip(noise(10));
    std::uint8_t buffer[4];
    // A null inflater: the header is still read first, so the start failure appears only after a
    // whole header.
    GzipSource broken(std::make_unique<ScriptedSource>(member, 8192), nullptr);
    EXPECT_EQ(broken.read(buffer).error(), "gzip: cannot initialise the decompressor");
    // With a short header the header error comes before the missing inflater.
    GzipSource header(std::make_unique<ScriptedSource>(Bytes{1, 2}, 8192), nullptr);
    EXPECT_EQ(header.read(buffer).error(), "gzip: unexpected end of input in header");
}

// Indices 0 to size - 1, one test instance per inflater.
std::vector<std::size_t> every_inflater() {
    std::vector<std::size_t> indices(inflaters().size());
    std::iota(indices.begin(), indices.end(), 0);
    return indices;
}

INSTANTIATE_TEST_SUITE_P(Inflaters, GzipSourceTest, ::testing::ValuesIn(every_inflater()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             std::string name(inflaters()[info.param].library);
                             // gtest names allow only letters, digits and underscores, so every
                             // other character of the library name is dropped.
                             std::erase_if(name, [](char c) { return !std::isalnum(c); });
                             return name;
                         });

}  // namespace
}  // namespace qubra
