#pragma once

#include <string>
#include <string_view>

namespace qubra {

// Whitespace here means the Unicode White_Space characters, decoded from UTF-8.
// Bytes that do not form valid UTF-8 count as non-whitespace characters of one byte.
std::string_view trim_whitespace(std::string_view text);
std::string remove_whitespace(std::string_view text);

// Byte length of the last character of a non-empty text.
std::size_t last_character_length(std::string_view text);

}  // namespace qubra
