#pragma once

#include <bit>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "nbt/nbt_reader.hpp"
#include "nbt/nbt_writer.hpp"

namespace qubra {

// The uncompressed bytes of a document tree, in `order`: what read_nbt_document() read,
// written back tag for tag.
std::expected<std::vector<std::uint8_t>, std::string> write_nbt_document(
    const NbtDocument& document, std::endian order = std::endian::big);

// A tree's value after its header, as the writer's caller has written it: what a writer that
// builds a document tag by tag uses for the parts it holds as trees.
std::expected<void, std::string> write_nbt_value(NbtWriter& writer, const NbtValue& value);
// A compound's entries, each with its header, without the End tag that closes the compound.
std::expected<void, std::string> write_nbt_entries(NbtWriter& writer, const NbtCompound& compound);

}  // namespace qubra
