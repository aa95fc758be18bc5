#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace qubra {

// One gzip member holding `bytes`, deflated by zlib at `level` (0 to 9, as gzip's
// compresslevel).
std::expected<std::vector<std::uint8_t>, std::string> gzip_compress(
    std::span<const std::uint8_t> bytes, int level);

}  // namespace qubra
