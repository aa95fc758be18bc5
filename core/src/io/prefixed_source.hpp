#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "io/byte_source.hpp"

namespace qubra {

// Some bytes already taken from a source, handed out again before the rest of it: lets a
// caller look at the start of an input and still read it whole.
class PrefixedSource final : public ByteSource {
  public:
    PrefixedSource(std::vector<std::uint8_t> prefix, std::unique_ptr<ByteSource> rest)
        : prefix_(std::move(prefix)), rest_(std::move(rest)) {}

    std::expected<std::size_t, std::string> read(std::span<std::uint8_t> destination) override;

  private:
    std::vector<std::uint8_t> prefix_;
    std::size_t offset_ = 0;
    std::unique_ptr<ByteSource> rest_;
};

}  // namespace qubra
