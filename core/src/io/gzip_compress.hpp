#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace qubra {

// One gzip member holding `bytes`, deflated at gzip's `level` (0 to 9) by the deflater this
// build picks for it (see new_deflater).
std::expected<std::vector<std::uint8_t>, std::string> gzip_compress(
    std::span<const std::uint8_t> bytes, int level);

}  // namespace qubra
