#pragma once

#include <memory>
#include <string_view>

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
    // When given, a compound entry is kept only if this answers true for its name and the
    // depth of its value (the root is at depth 0).
    bool (*entry)(std::string_view name, std::size_t depth) = nullptr;
    // When given, a compound entry for which this answers true is kept in full, whatever the
    // rules above say of what it holds: small entries kept beside pruned block data.
    bool (*whole)(std::string_view name, std::size_t depth) = nullptr;
};

// Reads one complete NBT document into a tree. Memory grows only with the bytes actually
// read, whatever lengths the document declares.
std::expected<NbtDocument, std::string> read_nbt_document(std::unique_ptr<ByteSource> source,
                                                          NbtKeep keep = {});
// The same, then the rest of the input up to its end, unread: whatever a source checks at its
// end (a gzip member's CRC-32 and length) is checked before the document is used, however
// the bytes arrive. A failure there is the source's text, unchanged.
std::expected<NbtDocument, std::string> read_nbt_document_to_end(std::unique_ptr<ByteSource> source,
                                                                 NbtKeep keep = {});

}  // namespace qubra
