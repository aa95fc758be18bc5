#pragma once

#include <string>
#include <string_view>

namespace qubra {

// Decodes Java's modified UTF-8 (U+0000 as C0 80, characters beyond the BMP as surrogate
// pairs of three bytes each) into standard UTF-8. An unpaired surrogate becomes U+FFFD.
// Returns false for bytes that form no valid sequence.
bool decode_modified_utf8(std::string_view in, std::string& out);

}  // namespace qubra
