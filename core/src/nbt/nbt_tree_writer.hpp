#pragma once

#include <bit>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nbt/nbt_reader.hpp"
#include "nbt/nbt_writer.hpp"

namespace qubra {

// The uncompressed bytes of a document tree, in `order`: what read_nbt_document() read,
// written back tag for tag.
std::expected<std::vector<std::uint8_t>, std::string> write_nbt_document(
    const NbtDocument& document, std::endian order = std::endian::big);

// One value of a tree, without a header, into a document a writer is building: a block
// entity's compound inside a format's own lists.
std::expected<void, std::string> write_nbt_value(NbtWriter& writer, const NbtValue& value);

// A compound's entries, headers and values, without the end that closes it, so that the
// caller may add its own; entries named in `left_out` are not written.
std::expected<void, std::string> write_nbt_entries(NbtWriter& writer, const NbtCompound& compound,
                                                   std::span<const std::string_view> left_out = {});

}  // namespace qubra
