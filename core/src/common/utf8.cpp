/*
 * Decodes and checks UTF-8. decode_utf8_sequence reads one sequence and gives its code, its length
 * and whether it is strict, meaning the shortest form of a Unicode scalar value. utf8_error uses
 * it to find the first bad sequence. decode_modified_utf8 uses it to turn modified UTF-8 into
 * standard UTF-8.
 */
#include "common/utf8.hpp"

#include <algorithm>
#include <cstdint>

namespace qubra {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<std::uint8_t>(c) < 0x80; });
}

bool is_high_surrogate(char32_t code) {
    return code >= 0xD800 && code <= 0xDBFF;
}

bool is_low_surrogate(char32_t code) {
    return code >= 0xDC00 && code <= 0xDFFF;
}

// Always writes the shortest form, so an overlong unit such as C0 80 comes out as the single byte
// 00.
void append_utf8(char32_t code, std::string& out) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// A unit of modified UTF-8: any sequence of one to three bytes (Java writes U+0000 overlong
// and surrogates one by one), or a strict four-byte sequence. Length 0 when there is none.
Utf8Sequence modified_unit(std::string_view in, std::size_t offset) {
    const Utf8Sequence unit = decode_utf8_sequence(in, offset);
    // Four-byte units must be strict. Three-byte units may be overlong or surrogates, which the
    // caller then pairs or replaces.
    if (unit.length == 4 && !unit.strict) return {};
    return unit;
}

}  // namespace

Utf8Sequence decode_utf8_sequence(std::string_view text, std::size_t offset) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[offset + i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t length = 0;
    char32_t code = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
        smallest = 0x10000;
    } else {
        return {};
    }
    // Checked before any continuation byte is read, so a sequence cut off by the end of the text
    // is rejected without reading past it.
    if (length > text.size() - offset) return {};
    for (std::size_t i = 1; i < length; ++i) {
        if (!is_utf8_continuation(byte(i))) return {};
        code = code << 6 | (byte(i) & 0x3F);
    }
    // Surrogates, values above 0x10FFFF and overlong forms are decoded but marked not strict. For
    // example, E0 80 80 decodes to 0 with length 3, below the smallest three-byte value 0x800.
    const bool scalar = !is_high_surrogate(code) && !is_low_surrogate(code) && code <= 0x10FFFF;
    return {code, length, code >= smallest && scalar};
}

std::optional<std::string> utf8_error(std::string_view text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        if (static_cast<std::uint8_t>(text[offset]) < 0x80) {
            ++offset;
            continue;
        }
        const Utf8Sequence sequence = decode_utf8_sequence(text, offset);
        if (sequence.length == 0 || !sequence.strict)
            return "Invalid UTF-8 at byte " + std::to_string(offset);
        offset += sequence.length;
    }
    return std::nullopt;
}

bool decode_modified_utf8(std::string_view in, std::string& out) {
    out.clear();
    // Pure ASCII is the same in both encodings, so it is copied whole.
    if (is_ascii(in)) {
        out.assign(in);
        return true;
    }
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const Utf8Sequence unit = modified_unit(in, i);
        // A byte that begins no unit, or a non-strict four-byte unit, fails the whole decode.
        if (unit.length == 0) return false;
        i += unit.length;
        char32_t code = unit.code;
        if (is_high_surrogate(code)) {
            // A high surrogate combines only with a three-byte low surrogate right after it. ED A0
            // BD ED B8 80 gives 0xD83D and 0xDE00, which combine to 0x10000 + (0x3D << 10) + 0x200
            // = 0x1F600.
            const Utf8Sequence low = i < in.size() ? modified_unit(in, i) : Utf8Sequence{};
            if (low.length == 3 && is_low_surrogate(low.code)) {
                i += low.length;
                code = 0x10000 + ((code - 0xD800) << 10) + (low.code - 0xDC00);
            } else {
                // An unpaired high surrogate becomes U+FFFD, and the unit after it is read again
                // on its own.
                code = kReplacement;
            }
        } else if (is_low_surrogate(code)) {
            code = kReplacement;
        }
        append_utf8(code, out);
    }
    return true;
}

}  // namespace qubra
