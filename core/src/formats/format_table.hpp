#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "formats/format.hpp"
#include "io/byte_source.hpp"

namespace qubra {

// Every format, in the order detection tries them.
std::span<const Format> formats();
// The format a key names, in any case; nullptr for none.
const Format* find_format(std::string_view key);
// Detects the format: the first root entry that marks an NBT format lets that format read first,
// otherwise (or when it fails) every reader of the table runs side by side over the same bytes
// and the one that does not fail wins.
std::unique_ptr<SchematicInputStream> new_detecting_stream(
    std::unique_ptr<ByteSource> decompressed);

// The bytes a reader of files of `encoding` reads: source, 8192-byte buffer, gzip, 8192-byte
// buffer. For NBT, input that does not start as gzip does is read as it is when it is one NBT
// document in the encoding's byte order, and fails as gzip fails on it otherwise (see
// GzipOrNbtSource). The gzip header, or the first bytes, are read here; a failure comes with
// the first read.
std::unique_ptr<ByteSource> decompressing(std::unique_ptr<ByteSource> compressed,
                                          Encoding encoding = Encoding::Binary);
// The bytes detection gives every format: the same, taking plain NBT documents in either byte
// order, and failing with kNeitherGzipNorNbt for any other input that is not gzip.
std::unique_ptr<ByteSource> decompressing_for_detection(std::unique_ptr<ByteSource> compressed);
// A stream over a source for the format a key names, or "AUTO" (any case) to detect it;
// "Unknown type: KEY" (the key in upper case) for any other key.
std::expected<std::unique_ptr<SchematicInputStream>, std::string> open_schematic(
    std::unique_ptr<ByteSource> compressed, std::string_view key);

// The format a file name suffix (".schem", any case) is written as; nullptr for none.
const Format* find_format_by_suffix(std::string_view suffix);
// Writes the contents in the format a key names (any case): "Unknown type: KEY" for a key
// that names none, "KEY: writing is not supported" for a format qubra only reads, a refusal
// for contents read from a format of the other edition (qubra does not translate block states
// between Java and Bedrock), the contents' own faults before anything is written.
WriteResult write_schematic(const SchematicContents& contents, std::string_view key,
                            const WriteOptions& options);

}  // namespace qubra
