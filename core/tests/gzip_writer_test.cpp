#include "io/gzip_writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "io/gzip_source.hpp"
#include "support/sources.hpp"

using namespace qubra;
using Bytes = std::vector<std::uint8_t>;

namespace {

// What a schematic's payload looks like to a compressor: long runs, repeated records, and
// some noise between them.
Bytes sample(std::size_t size) {
    Bytes bytes(size);
    std::uint32_t state = 1;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = i % 36 < 30 ? static_cast<std::uint8_t>(i % 36)
                               : static_cast<std::uint8_t>(state >> 29);
    }
    return bytes;
}

Bytes noise(std::size_t size) {
    Bytes bytes(size);
    std::uint32_t state = 7;
    for (std::uint8_t& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

// The member `plain` makes at `level`, added in pieces of `piece` bytes, the last piece handed
// to finish().
Bytes compressed_in_pieces(const Bytes& plain, int level, std::size_t piece) {
    auto writer = GzipWriter::create(level, plain.size()).value();
    const std::span<const std::uint8_t> all(plain);
    std::size_t at = 0;
    while (plain.size() - at > piece) {
        EXPECT_TRUE(writer.add(all.subspan(at, piece)));
        at += piece;
    }
    return writer.finish(all.subspan(at)).value();
}

Bytes inflated(const Bytes& member) {
    GzipSource source(qubra::testing::bytes_source(member));
    return qubra::testing::drain(source).value();
}

class GzipWriterLevels : public ::testing::TestWithParam<int> {};

// Every level, whichever library deflates it, makes one gzip member of the data, whether the
// data comes whole, in small pieces or byte by byte, and whether it shrinks or not.
TEST_P(GzipWriterLevels, MembersInflateToTheData) {
    const int level = GetParam();
    for (const Bytes& plain : {sample(1 << 20), noise(200'000), Bytes(300'000, 7), Bytes{}}) {
        for (const std::size_t piece :
             {std::size_t{1} << 30, std::size_t{65'537}, std::size_t{1}}) {
            if (piece == 1 && plain.size() > 300'000) continue;
            const Bytes member = compressed_in_pieces(plain, level, piece);
            ASSERT_GE(member.size(), 18u);
            EXPECT_EQ(member[0], 0x1f);
            EXPECT_EQ(inflated(member), plain) << "level " << level << ", pieces of " << piece;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(GzipLevels, GzipWriterLevels, ::testing::Range(0, 10));

TEST(GzipWriter, RefusesLevelsOutsideGzips) {
    for (const int level : {-1, 10}) {
        const auto writer = GzipWriter::create(level, 100);
        ASSERT_FALSE(writer);
        EXPECT_EQ(writer.error(), "compresslevel must be 0 to 9, not " + std::to_string(level));
    }
}

// The default level keeps zlib's size: igzip serves only the levels that ask for speed.
TEST(GzipWriter, DefaultLevelIsAsSmallAsZlibs) {
    const Bytes plain = sample(1 << 20);
    EXPECT_EQ(compressed_in_pieces(plain, 6, plain.size()).size(),
              qubra::testing::gzip(plain, 6).size());
}

}  // namespace
