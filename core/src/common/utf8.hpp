#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qubra {

// A byte that continues a sequence rather than starting one.
constexpr bool is_utf8_continuation(std::uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

// One sequence as its lead byte announces it: one byte below 0x80, two for 0xC0-0xDF, three
// for 0xE0-0xEF, four for 0xF0-0xF7, each further byte a continuation (0x80-0xBF).
struct Utf8Sequence {
    char32_t code = 0;
    // 0 when no sequence starts here: a byte that leads none, a sequence cut short by the
    // end of the text, or a byte in it that is no continuation.
    std::size_t length = 0;
    // The shortest form of a Unicode scalar value: not overlong, not a surrogate, at most
    // U+10FFFF. Standard UTF-8 allows nothing else.
    bool strict = false;
};

// The sequence starting at `offset`, which must lie inside `text`.
Utf8Sequence decode_utf8_sequence(std::string_view text, std::size_t offset);

// Checks strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
// Returns the message for the first invalid sequence, or nothing when the text is valid.
std::optional<std::string> utf8_error(std::string_view text);

// Decodes Java's modified UTF-8 (U+0000 as C0 80, characters beyond the BMP as surrogate
// pairs of three bytes each) into standard UTF-8. An unpaired surrogate becomes U+FFFD.
// Strict four-byte sequences, which Java never writes but other tools do, are taken as they
// are. Returns false for bytes that form no valid sequence.
bool decode_modified_utf8(std::string_view in, std::string& out);

}  // namespace qubra
