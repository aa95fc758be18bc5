#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "io/byte_source.hpp"

namespace qubra {

// Reads a private copy of some bytes from the start to the end.
class BytesSource final : public ByteSource {
  public:
    explicit BytesSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    std::expected<std::size_t, std::string> read(std::span<std::uint8_t> destination) override;

  private:
    std::vector<std::uint8_t> bytes_;
    std::size_t offset_ = 0;
};

// Reads bytes in place, from the start to the end; whoever makes it keeps them alive and
// unchanged for as long as it reads.
class BytesViewSource final : public ByteSource {
  public:
    explicit BytesViewSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::expected<std::size_t, std::string> read(std::span<std::uint8_t> destination) override;

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
};

}  // namespace qubra
