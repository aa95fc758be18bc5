#pragma once

#include <bit>
#include <memory>
#include <string_view>

#include "io/byte_source.hpp"
#include "nbt/nbt_input.hpp"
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
    // When given, a compound entry this answers true for is kept whole, everything inside it
    // included, whatever the rules above say.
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

// For callers that walk a document's outer levels themselves (in either byte order): one value
// of `kind` at nesting `depth` (the root's is 0), read whole into a tree or read through and
// checked the same way without keeping anything.
template <std::endian Order>
std::expected<NbtValue, std::string> read_nbt_value(BasicNbtInput<Order>& input, TagKind kind,
                                                    std::size_t depth);
template <std::endian Order>
std::expected<void, std::string> skip_nbt_value(BasicNbtInput<Order>& input, TagKind kind,
                                                std::size_t depth);
// Whether the input is exactly one NBT document in `Order`, as read_nbt_document would read
// it, with nothing after it; reads it through, keeping nothing.
template <std::endian Order>
std::expected<void, std::string> check_nbt_document(std::unique_ptr<ByteSource> source);

}  // namespace qubra
