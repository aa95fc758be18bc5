/*
 * Tests two byte sources: BufferedSource, which wraps another source and should ask it for whole
 * buffers even when the caller drains it in small reads, and FileSource, whose open either gives a
 * readable source or an error carrying an errno value and a message.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "io/buffered_source.hpp"
#include "io/file_source.hpp"
#include "support/sources.hpp"

namespace qubra {
namespace {

TEST(BufferedSource, AsksItsSourceForFullBuffers) {
    class Recorder final : public ByteSource {
      public:
        std::vector<std::size_t> requests;
        std::expected<std::size_t, std::string> read(std::span<std::uint8_t> destination) override {
            requests.push_back(destination.size());
            // The size check runs after the push, so the first two requests get up to 10 bytes
            // each and the third gets 0, which ends the input; the drain therefore sees exactly 20
            // bytes.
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

    // The file was removed just above, so this second open of the same path must fail with ENOENT.
    const auto missing = FileSource::open(path);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().error_number, ENOENT);
    EXPECT_FALSE(missing.error().message.empty());
}

}  // namespace
}  // namespace qubra
