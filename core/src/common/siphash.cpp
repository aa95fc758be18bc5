/*
 * Computes SipHash-c-d. The key is folded into the fixed initial state, and each 8-byte
 * little-endian word is mixed in with c rounds. The final partial word carries the input length in
 * its top byte. Flipping v2 and running d more rounds then gives the 64-bit result.
 */
#include "common/siphash.hpp"

#include <bit>

namespace qubra {

namespace {

struct SipState {
    std::uint64_t v0 = 0x736f6d6570736575ULL;
    std::uint64_t v1 = 0x646f72616e646f6dULL;
    std::uint64_t v2 = 0x6c7967656e657261ULL;
    std::uint64_t v3 = 0x7465646279746573ULL;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    void compress(std::uint64_t word, int c_rounds) {
        v3 ^= word;
        for (int i = 0; i < c_rounds; ++i)
            round();
        v0 ^= word;
    }
};

// Reads up to eight bytes little-endian. With fewer than eight, the high bytes stay zero, which is
// how the tail gets padded.
std::uint64_t load_le64(const unsigned char* bytes, std::size_t count) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < count; ++i)
        word |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    return word;
}

}  // namespace

std::uint64_t siphash(std::string_view bytes, std::uint64_t k0, std::uint64_t k1, int c_rounds,
                      int d_rounds) {
    SipState state;
    state.v0 ^= k0;
    state.v1 ^= k1;
    state.v2 ^= k0;
    state.v3 ^= k1;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t full = bytes.size() / 8 * 8;
    for (std::size_t offset = 0; offset < full; offset += 8) {
        state.compress(load_le64(data + offset, 8), c_rounds);
    }
    const std::uint64_t tail = load_le64(data + full, bytes.size() - full);
    // Only the low 8 bits of the length are kept. A 3-byte input ends with the word tail | 3 <<
    // 56, and an empty input ends with just 0.
    state.compress(tail | (static_cast<std::uint64_t>(bytes.size() & 0xff) << 56), c_rounds);
    state.v2 ^= 0xff;
    for (int i = 0; i < d_rounds; ++i)
        state.round();
    return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

}  // namespace qubra
