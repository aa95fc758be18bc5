#pragma once

#include <bit>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "nbt/nbt_reader.hpp"

namespace qubra {

// The uncompressed bytes of a document tree, in `order`: what read_nbt_document() read,
// written back tag for tag.
std::expected<std::vector<std::uint8_t>, std::string> write_nbt_document(
    const NbtDocument& document, std::endian order = std::endian::big);

}  // namespace qubra
