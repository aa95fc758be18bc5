#pragma once

#include <memory>

#include "io/byte_source.hpp"
#include "nbt/nbt_value.hpp"

namespace qubra {

// Lists longer than this are refused by the tree reader.
inline constexpr std::uint32_t kMaxNbtListLength = 10'000'000;

struct NbtDocument {
    std::string root_name;
    NbtValue root;
};

// Reads one complete NBT document into a tree. Memory grows only with the bytes actually
// read, whatever lengths the document declares.
std::expected<NbtDocument, std::string> read_nbt_document(ByteSource& source);
std::expected<NbtDocument, std::string> read_nbt_document(std::unique_ptr<ByteSource> source);

}  // namespace qubra
