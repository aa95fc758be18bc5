#pragma once

#include <cstdint>
#include <vector>

namespace qubra::testing {

// Appends the little-endian base-128 form of `bits` (VarInt and VarLong alike).
inline void append_var_bits(std::vector<std::uint8_t>& out, std::uint64_t bits) {
    do {
        std::uint8_t byte = bits & 0x7F;
        bits >>= 7;
        if (bits != 0) byte |= 0x80;
        out.push_back(byte);
    } while (bits != 0);
}

}  // namespace qubra::testing
