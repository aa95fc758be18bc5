/*
 * Converts standard UTF-8 to Java's modified form one sequence at a time. ASCII except NUL and
 * valid sequences of up to three bytes are copied as they are. NUL becomes two bytes, and
 * four-byte sequences are split into UTF-16 surrogates, each written in three-byte form.
 */
#include "nbt/modified_utf8.hpp"

#include <cstdint>

#include "common/utf8.hpp"

namespace qubra {

namespace {

// Three-byte form of a 16-bit unit: 0xD83D gives ED A0 BD.
void append_three_bytes(char32_t unit, std::string& out) {
    out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
    out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
}

}  // namespace

std::expected<void, std::string> append_modified_utf8(std::string_view utf8, std::string& out) {
    std::size_t offset = 0;
    while (offset < utf8.size()) {
        const auto byte = static_cast<std::uint8_t>(utf8[offset]);
        if (byte != 0 && byte < 0x80) {
            out.push_back(static_cast<char>(byte));
            ++offset;
            continue;
        }
        if (byte == 0) {
            out.append("\xC0\x80");
            ++offset;
            continue;
        }
        const Utf8Sequence sequence = decode_utf8_sequence(utf8, offset);
        // A zero length or a non-strict decoding is rejected, and the offset of the bad sequence
        // is reported.
        if (sequence.length == 0 || !sequence.strict)
            return std::unexpected("Invalid UTF-8 at byte " + std::to_string(offset));
        if (sequence.length < 4) {
            out.append(utf8.substr(offset, sequence.length));
        } else {
            // U+1F600 gives above 0xF600, then the surrogates 0xD83D and 0xDE00.
            const char32_t above = sequence.code - 0x10000;
            append_three_bytes(0xD800 + (above >> 10), out);
            append_three_bytes(0xDC00 + (above & 0x3FF), out);
        }
        offset += sequence.length;
    }
    return {};
}

}  // namespace qubra
