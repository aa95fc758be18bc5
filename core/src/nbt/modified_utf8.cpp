#include "nbt/modified_utf8.hpp"

#include <algorithm>
#include <cstdint>

namespace qubra {

namespace {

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

bool continuation(std::string_view in, std::size_t i) {
    return i < in.size() && (static_cast<std::uint8_t>(in[i]) & 0xC0) == 0x80;
}

// Decodes one unit of one, two or three bytes at `i`; returns its length or 0.
std::size_t decode_unit(std::string_view in, std::size_t i, char32_t& code) {
    const auto lead = static_cast<std::uint8_t>(in[i]);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0 && continuation(in, i + 1)) {
        code = (lead & 0x1F) << 6 | (static_cast<std::uint8_t>(in[i + 1]) & 0x3F);
        return 2;
    }
    if ((lead & 0xF0) == 0xE0 && continuation(in, i + 1) && continuation(in, i + 2)) {
        code = (lead & 0x0F) << 12 | (static_cast<std::uint8_t>(in[i + 1]) & 0x3F) << 6 |
               (static_cast<std::uint8_t>(in[i + 2]) & 0x3F);
        return 3;
    }
    return 0;
}

}  // namespace

bool decode_modified_utf8(std::string_view in, std::string& out) {
    out.clear();
    if (std::all_of(in.begin(), in.end(),
                    [](char c) { return static_cast<std::uint8_t>(c) < 0x80; })) {
        out.assign(in);
        return true;
    }
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        char32_t code = 0;
        const std::size_t length = decode_unit(in, i, code);
        if (length == 0) return false;
        i += length;
        if (code >= 0xD800 && code <= 0xDBFF) {
            char32_t low = 0;
            const std::size_t next = i < in.size() ? decode_unit(in, i, low) : 0;
            if (next == 3 && low >= 0xDC00 && low <= 0xDFFF) {
                i += next;
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            } else {
                code = 0xFFFD;
            }
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        append_utf8(code, out);
    }
    return true;
}

}  // namespace qubra
