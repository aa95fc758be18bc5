#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "io/deflater.hpp"

namespace qubra {

// One gzip member built from pieces added in order, so that a large document need never be
// whole in memory before it is compressed.
class GzipWriter {
  public:
    // `level` is gzip's 0 to 9; `expected_input` sizes the output's first buffer.
    static std::expected<GzipWriter, std::string> create(int level, std::size_t expected_input);

    std::expected<void, std::string> add(std::span<const std::uint8_t> bytes);
    // Ends the member with `bytes`, the last piece, and hands out the whole member.
    std::expected<std::vector<std::uint8_t>, std::string> finish(
        std::span<const std::uint8_t> bytes = {});

  private:
    GzipWriter(std::unique_ptr<Deflater> deflater, std::size_t first_output);
    std::expected<void, std::string> deflate(std::span<const std::uint8_t> bytes, bool last);

    std::unique_ptr<Deflater> deflater_;
    std::vector<std::uint8_t> out_;
    std::size_t used_ = 0;
};

}  // namespace qubra
