#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "io/buffered_source.hpp"
#include "io/file_source.hpp"
#include "io/gzip_source.hpp"
#include "support/sources.hpp"

namespace qubra {
namespace {

using testing::ScriptedSource;

std::vector<std::uint8_t> sample(std::size_t size) {
    std::vector<std::uint8_t> data(size);
    std::uint32_t seed = 7;
    for (auto& byte : data) {
        seed = seed * 1103515245U + 12345U;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    return data;
}

std::expected<std::vector<std::uint8_t>, std::string> gunzip(std::vector<std::uint8_t> bytes,
                                                             std::size_t piece = 8192) {
    GzipSource source(std::make_unique<ScriptedSource>(std::move(bytes), piece));
    return testing::drain(source, 1000);
}

TEST(Gzip, RoundTripsInAnyPieceSize) {
    const auto data = sample(100000);
    for (const std::size_t piece : {1, 7, 8192}) {
        EXPECT_EQ(gunzip(testing::gzip(data), piece).value(), data) << piece;
    }
    EXPECT_EQ(gunzip(testing::gzip({})).value(), std::vector<std::uint8_t>{});
}

TEST(Gzip, Failures) {
    const auto member = testing::gzip(sample(5000));
    auto crc = member;
    crc[crc.size() - 8] ^= 1;
    auto length = member;
    length[length.size() - 1] ^= 1;
    auto method = member;
    method[2] = 9;
    const struct {
        std::vector<std::uint8_t> bytes;
        std::string error;
    } cases[] = {
        {{}, "gzip: unexpected end of input in header"},
        {{0x1f, 0x8b, 8, 0}, "gzip: unexpected end of input in header"},
        {{'Q', 'B', 'R', 0, 0, 0, 0, 0, 0, 0, 0}, "gzip: invalid header (not gzip data)"},
        {method, "gzip: unsupported compression method 9"},
        {std::vector<std::uint8_t>(member.begin(), member.begin() + 40),
         "gzip: unexpected end of compressed data"},
        {std::vector<std::uint8_t>(member.begin(), member.end() - 3),
         "gzip: unexpected end of compressed data"},
        {crc, "gzip: CRC-32 mismatch"},
        {length, "gzip: length mismatch"},
    };
    for (const auto& c : cases) {
        const auto result = gunzip(c.bytes);
        ASSERT_FALSE(result.has_value()) << c.error;
        EXPECT_EQ(result.error(), c.error);
    }
}

TEST(Gzip, CorruptDeflateDataIsAnError) {
    auto member = testing::gzip(sample(5000));
    for (std::size_t i = 10; i < 30; ++i)
        member[i] = 0xff;
    const auto result = gunzip(member);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("gzip: invalid compressed data: ")) << result.error();
}

TEST(Gzip, ErrorsAreFinal) {
    GzipSource source(testing::bytes_source({1, 2, 3}));
    std::uint8_t buffer[16];
    EXPECT_EQ(source.read(buffer).error(), "gzip: unexpected end of input in header");
    EXPECT_EQ(source.read(buffer).error(), "gzip: unexpected end of input in header");
}

TEST(Gzip, ReadsOnlyTheFirstMemberAndNothingAfterIt) {
    const auto first = sample(3000);
    auto bytes = testing::gzip(first);
    const std::size_t member_size = bytes.size();
    const auto second = testing::gzip(sample(10));
    bytes.insert(bytes.end(), second.begin(), second.end());
    EXPECT_EQ(gunzip(bytes).value(), first);

    // Fed one byte per call, the stage must stop asking once the trailer is complete.
    auto* scripted = new ScriptedSource(bytes, 1);
    GzipSource source{std::unique_ptr<ByteSource>(scripted)};
    EXPECT_EQ(testing::drain(source).value(), first);
    EXPECT_EQ(scripted->calls(), member_size);
}

TEST(Gzip, SourceFailureReachesTheReaderUnchanged) {
    const auto member = testing::gzip(sample(50000));
    std::vector<std::uint8_t> part(member.begin(), member.begin() + 2000);
    GzipSource source(std::make_unique<ScriptedSource>(part, 512, "ValueError: boom"));
    EXPECT_EQ(testing::drain(source).error(), "ValueError: boom");
    GzipSource header(
        std::make_unique<ScriptedSource>(std::vector<std::uint8_t>{0x1f}, 1, "disk on fire"));
    std::uint8_t buffer[4];
    EXPECT_EQ(header.read(buffer).error(), "disk on fire");
}

TEST(Gzip, OptionalHeaderFieldsAreSkipped) {
    const auto data = sample(100);
    auto member = testing::gzip(data);
    // Add FEXTRA, FNAME, FCOMMENT and FHCRC fields after the fixed header.
    std::vector<std::uint8_t> bytes(member.begin(), member.begin() + 10);
    bytes[3] = 0x04 | 0x08 | 0x10 | 0x02;
    bytes.insert(bytes.end(), {3, 0, 'a', 'b', 'c', 'n', 0, 'c', 0, 0xaa, 0xbb});
    bytes.insert(bytes.end(), member.begin() + 10, member.end());
    EXPECT_EQ(gunzip(bytes).value(), data);
}

TEST(BufferedSource, AsksItsSourceForFullBuffers) {
    class Recorder final : public ByteSource {
      public:
        std::vector<std::size_t> requests;
        std::expected<std::size_t, std::string> read(std::span<std::uint8_t> destination) override {
            requests.push_back(destination.size());
            return requests.size() < 3 ? std::min<std::size_t>(destination.size(), 10) : 0;
        }
    };
    auto* recorder = new Recorder;
    BufferedSource buffered{std::unique_ptr<ByteSource>(recorder)};
    EXPECT_EQ(testing::drain(buffered, 3).value().size(), 20U);
    for (const std::size_t request : recorder->requests)
        EXPECT_EQ(request, kInputBufferSize);
}

TEST(FileSource, ReadsAndReportsOpenErrors) {
    const std::string path = ::testing::TempDir() + "/qubra_file_source_test.bin";
    {
        std::ofstream out(path, std::ios::binary);
        out << "hello";
    }
    auto source = FileSource::open(path);
    ASSERT_TRUE(source.has_value());
    const auto bytes = testing::drain(**source).value();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hello");
    std::remove(path.c_str());

    const auto missing = FileSource::open(path);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().error_number, ENOENT);
    EXPECT_FALSE(missing.error().message.empty());
}

}  // namespace
}  // namespace qubra
