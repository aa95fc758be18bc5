#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "io/read_error.hpp"

namespace qubra {

// Where bytes come from: each read copies some bytes into the destination and returns how
// many (0 means the input has ended), or fails with a message.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual std::expected<std::size_t, std::string> read(std::span<std::uint8_t> destination) = 0;
};

}  // namespace qubra
