#include "common/utf8.hpp"

#include <cstdint>

namespace qubra {

namespace {

// Length of the valid sequence at `offset`, or 0 when it is invalid.
std::size_t valid_sequence_length(std::string_view text, std::size_t offset) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[offset + i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (offset + length > text.size()) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
    }
    return length;
}

}  // namespace

std::optional<std::string> utf8_error(std::string_view text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        if (static_cast<std::uint8_t>(text[offset]) < 0x80) {
            ++offset;
            continue;
        }
        const std::size_t length = valid_sequence_length(text, offset);
        if (length == 0) return "Invalid UTF-8 at byte " + std::to_string(offset);
        offset += length;
    }
    return std::nullopt;
}

}  // namespace qubra
