#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "formats/format_writer.hpp"
#include "io/byte_source.hpp"
#include "nbt/tag_kind.hpp"
#include "stream/schematic_input_stream.hpp"

namespace qubra {

// An entry of an NBT document's root compound that only one format writes. Detection lets the
// format of the first such entry read first, and the others only when it fails, instead of
// parsing the document once per format.
struct RootMark {
    std::string_view name;
    TagKind kind;           // TagKind::List for a list, whatever its elements
    bool any_case = false;  // the format's reader matches the name in any case
};

// What a format's files hold inside their gzip compression. NBT documents are read plain as
// well, and their root marks are looked for in their byte order.
enum class Encoding : std::uint8_t {
    BigEndianNbt,     // the Java edition's NBT
    LittleEndianNbt,  // the Bedrock edition's NBT
    Binary,           // a format of its own, always gzip-compressed
};

// The game a format's files come from: its block names and states differ from the other's,
// and qubra does not translate between them.
enum class Edition : std::uint8_t { Java, Bedrock };

// One format qubra reads: the key that names it, its reader over decompressed bytes, the
// root entries that mark its documents, its writer with the file name suffix it is chosen by
// (none for a format qubra only reads), what its files hold and the game they come from.
struct Format {
    std::string_view key;
    std::unique_ptr<SchematicInputStream> (*open)(std::unique_ptr<ByteSource> decompressed);
    std::span<const RootMark> marks = {};
    FormatWriter write = nullptr;
    std::string_view suffix = {};
    Encoding encoding = Encoding::BigEndianNbt;
    Edition edition = Edition::Java;
};

}  // namespace qubra
