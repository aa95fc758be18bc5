#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qubra {

// The thirteen NBT tag types, numbered as on the wire.
enum class TagKind : std::uint8_t {
    End = 0,
    Byte = 1,
    Short = 2,
    Int = 3,
    Long = 4,
    Float = 5,
    Double = 6,
    ByteArray = 7,
    String = 8,
    List = 9,
    Compound = 10,
    IntArray = 11,
    LongArray = 12,
};

inline std::optional<TagKind> tag_kind_from_byte(std::uint8_t value) {
    if (value > 12) return std::nullopt;
    return static_cast<TagKind>(value);
}

// The kind's name as error texts show it.
constexpr std::string_view tag_kind_name(TagKind kind) {
    constexpr std::string_view kNames[] = {"End",      "Byte",     "Short",     "Int",    "Long",
                                           "Float",    "Double",   "ByteArray", "String", "List",
                                           "Compound", "IntArray", "LongArray"};
    return kNames[static_cast<std::size_t>(kind)];
}

// The deepest nesting of compounds and lists accepted, as in the game.
inline constexpr std::size_t kMaxNbtDepth = 512;

}  // namespace qubra
