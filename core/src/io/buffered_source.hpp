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
    explicit BufferedSource(std::unique_ptr<ByteSource> inner) : inner_(std::move(inner)) {}

    std::expected<std::size_t, std::string> read(std::span<std::uint8_t> destination) override;

  private:
    std::unique_ptr<ByteSource> inner_;
    std::array<std::uint8_t, kInputBufferSize> buffer_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

}  // namespace qubra
