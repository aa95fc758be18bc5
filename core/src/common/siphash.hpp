#pragma once

#include <cstdint>
#include <string_view>

namespace qubra {

// SipHash-c-d of the bytes under the 128-bit key (k0, k1).
std::uint64_t siphash(std::string_view bytes, std::uint64_t k0, std::uint64_t k1, int c_rounds,
                      int d_rounds);

// SipHash-1-3 of the bytes under an all-zero 128-bit key: the block-state hash.
inline std::uint64_t siphash13_zero_key(std::string_view bytes) {
    return siphash(bytes, 0, 0, 1, 3);
}

}  // namespace qubra
