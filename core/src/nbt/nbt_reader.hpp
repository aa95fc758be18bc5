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

// Which parts of a document to keep. Parts not kept are still read and checked in full, so
// a document fails the same way either way; they stay in the tree as a value of their kind
// with no content.
struct NbtKeep {
    bool lists = true;
    std::size_t compound_depth = kMaxNbtDepth;  // compounds nested deeper are not kept
};

// Reads one complete NBT document into a tree. Memory grows only with the bytes actually
// read, whatever lengths the document declares.
std::expected<NbtDocument, std::string> read_nbt_document(std::unique_ptr<ByteSource> source,
                                                          NbtKeep keep = {});

}  // namespace qubra
