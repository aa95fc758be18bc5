#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qubra {

// Encodes standard UTF-8 as Java's modified UTF-8, appending to `out`: U+0000 as C0 80 and
// characters beyond the BMP as surrogate pairs of three bytes each; everything else is kept.
// Fails for text that is not valid UTF-8.
std::expected<void, std::string> append_modified_utf8(std::string_view utf8, std::string& out);

}  // namespace qubra
