#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qubra {

// Checks strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
// Returns the message for the first invalid sequence, or nothing when the text is valid.
std::optional<std::string> utf8_error(std::string_view text);

}  // namespace qubra
