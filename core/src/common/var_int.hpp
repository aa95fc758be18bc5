#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

namespace qubra {

// The byte count that holds every value of T: 5 for a VarInt, 10 for a VarLong.
template <std::unsigned_integral T>
inline constexpr int kVarIntBytes = (std::numeric_limits<T>::digits + 6) / 7;

// Decodes one little-endian base-128 number (VarInt, VarLong) of at most kMaxBytes bytes.
// `next()` hands out the bytes one at a time as a std::expected<std::uint8_t, E>; its first
// error ends the decoding and is returned unchanged, so each source keeps its own texts.
// When the last allowed byte still says that more follow, the error is E(too_long). Bits
// beyond the width of T are dropped, as Java's readers drop them.
template <std::unsigned_integral T, int kMaxBytes = kVarIntBytes<T>, typename Next,
          typename TooLong>
constexpr auto decode_var_int(Next&& next, const TooLong& too_long)
    -> std::expected<T, typename std::invoke_result_t<Next&>::error_type> {
    static_assert(kMaxBytes >= 1 && kMaxBytes <= kVarIntBytes<T>, "a shift past T's width");
    using Error = typename std::invoke_result_t<Next&>::error_type;
    T value = 0;
    for (int i = 0; i < kMaxBytes; ++i) {
        auto byte = next();
        if (!byte) return std::unexpected(std::move(byte.error()));
        value |= static_cast<T>(*byte & 0x7F) << (7 * i);
        if ((*byte & 0x80) == 0) return value;
    }
    return std::unexpected(Error(too_long));
}

// Why a number in memory could not be decoded.
enum class VarIntFault { kEnded, kTooLong };

// Decodes one number from the bytes [next, end), advancing `next` past it.
template <std::unsigned_integral T, int kMaxBytes = kVarIntBytes<T>>
constexpr std::expected<T, VarIntFault> decode_var_int(const std::uint8_t*& next,
                                                       const std::uint8_t* end) {
    const auto take = [&]() -> std::expected<std::uint8_t, VarIntFault> {
        if (next == end) return std::unexpected(VarIntFault::kEnded);
        return *next++;
    };
    return decode_var_int<T, kMaxBytes>(take, VarIntFault::kTooLong);
}

// The byte count of `value`'s base-128 form. Signed values are passed as their unsigned
// bits (a negative VarInt as its 32 bits: 5 bytes).
constexpr int var_int_size(std::uint64_t value) {
    int size = 1;
    for (; value >= 0x80; value >>= 7)
        ++size;
    return size;
}

// Writes the base-128 form of `value` at `out` and returns the byte past it.
constexpr std::uint8_t* encode_var_int(std::uint64_t value, std::uint8_t* out) {
    for (; value >= 0x80; value >>= 7)
        *out++ = static_cast<std::uint8_t>(value | 0x80);
    *out++ = static_cast<std::uint8_t>(value);
    return out;
}

inline void append_var_int(std::vector<std::uint8_t>& out, std::uint64_t value) {
    std::uint8_t bytes[kVarIntBytes<std::uint64_t>];
    out.insert(out.end(), bytes, encode_var_int(value, bytes));
}

}  // namespace qubra
