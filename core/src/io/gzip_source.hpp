#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "io/byte_source.hpp"

namespace qubra {

class Inflater;

// Decompresses the first gzip member of its inner source and checks its CRC-32 and length.
// The header is parsed at construction; a failure there is kept and returned by the first
// read. Any failure is final. Bytes after the member's trailer are never asked for.
class GzipSource final : public ByteSource {
  public:
    // Inflates with the library this build chose (see inflate_library()).
    explicit GzipSource(std::unique_ptr<ByteSource> inner);
    // Inflates with the given inflater; null stands for one that could not be set up.
    GzipSource(std::unique_ptr<ByteSource> inner, std::unique_ptr<Inflater> inflater);
    ~GzipSource() override;
    GzipSource(const GzipSource&) = delete;
    GzipSource& operator=(const GzipSource&) = delete;

    std::expected<std::size_t, std::string> read(std::span<std::uint8_t> destination) override;

  private:
    std::expected<std::uint8_t, std::string> next_input_byte(const char* truncated_message);
    std::expected<void, std::string> skip_input(std::size_t count, const char* truncated_message);
    std::expected<void, std::string> skip_zero_terminated(const char* truncated_message);
    std::expected<void, std::string> read_header();
    std::expected<void, std::string> check_trailer();
    std::expected<std::size_t, std::string> refill_input();
    std::expected<std::size_t, std::string> inflate_into(std::span<std::uint8_t> destination);

    std::unique_ptr<ByteSource> inner_;
    std::unique_ptr<Inflater> inflater_;
    std::array<std::uint8_t, 8192> input_{};
    std::size_t input_begin_ = 0;
    std::size_t input_end_ = 0;
    std::optional<std::string> failure_;
    bool finished_ = false;
    std::uint32_t length_ = 0;
};

}  // namespace qubra
