#pragma once

#include <array>
#include <memory>

#include "io/byte_source.hpp"

namespace qubra {

inline constexpr std::size_t kInputBufferSize = 8192;

// Reads its inner source in pieces of exactly kInputBufferSize bytes, whatever the caller
// asks for, so that a slow source (a Python file object) sees few, uniform calls.
class BufferedSource final : public ByteSource {
  public:
    // Whether a read of at least a buffer's size, with nothing buffered, goes to the inner
    // source directly. Behind the decompressor that saves a copy of every large array; in
    // front of it the source must see uniform calls.
    enum class LargeReads : std::uint8_t { ThroughBuffer, Direct };

    explicit BufferedSource(std::unique_ptr<ByteSource> inner,
                            LargeReads large_reads = LargeReads::ThroughBuffer)
        : inner_(std::move(inner)), large_reads_(large_reads) {}

    std::expected<std::size_t, std::string> read(std::span<std::uint8_t> destination) override;

  private:
    std::unique_ptr<ByteSource> inner_;
    LargeReads large_reads_;
    std::array<std::uint8_t, kInputBufferSize> buffer_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

}  // namespace qubra
