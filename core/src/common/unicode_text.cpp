/*
 * Trims or strips Unicode whitespace from UTF-8 text, decoding forwards from the front and
 * backwards from the end. Bytes that start no sequence at all decode as U+FFFD of length one,
 * which is not whitespace, so they stay in the result.
 */
#include "common/unicode_text.hpp"

#include <cstdint>

#include "common/utf8.hpp"

namespace qubra {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The character starting at `offset`: its code point and length, read as the lead byte
// announces it. Malformed sequences decode as U+FFFD of length one.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t offset) {
    const Utf8Sequence sequence = decode_utf8_sequence(text, offset);
    if (sequence.length == 0) return {0xFFFD, 1};
    return {sequence.code, sequence.length};
}

// Start offset of the character that ends at `end` (exclusive).
std::size_t previous_start(std::string_view text, std::size_t end) {
    // Steps back over at most three continuation bytes, since a character has at most four bytes.
    // If the sequence decoded from that start does not end exactly at end, the last byte counts as
    // a character of its own. For "é" (C3 A9) ending at 2, start 0 decodes to length 2 and is
    // kept.
    std::size_t start = end - 1;
    const std::size_t limit = end >= 4 ? end - 4 : 0;
    while (start > limit && is_utf8_continuation(static_cast<std::uint8_t>(text[start])))
        --start;
    if (decode_at(text, start).second != end - start) return end - 1;
    return start;
}

}  // namespace

std::string_view trim_whitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto [code, length] = decode_at(text, begin);
        if (!is_white_space(code)) break;
        begin += length;
    }
    std::size_t end = text.size();
    // The backward scan stops at begin, so a text made only of whitespace trims to empty without
    // being scanned twice.
    while (end > begin) {
        const std::size_t start = previous_start(text, end);
        if (!is_white_space(decode_at(text, start).first)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string remove_whitespace(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    std::size_t offset = 0;
    while (offset < text.size()) {
        const auto [code, length] = decode_at(text, offset);
        if (!is_white_space(code)) result.append(text.substr(offset, length));
        offset += length;
    }
    return result;
}

std::size_t last_character_length(std::string_view text) {
    return text.size() - previous_start(text, text.size());
}

}  // namespace qubra
