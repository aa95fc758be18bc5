/*
 * Decodes NBT's primitive fields from a ByteReader: bytes, integers in the template's byte order,
 * length-prefixed modified UTF-8 strings, tag kinds and array lengths. Each primitive decodes
 * straight from the reader's buffer when the whole field is there. Otherwise it takes an
 * out-of-line path that reads byte by byte or gathers the bytes into the reused raw_ buffer. Every
 * error passes through failure() or passed_on(), so all messages share one form.
 */
#include "nbt/nbt_input.hpp"

#include <algorithm>
#include <cstring>

#include "common/utf8.hpp"

namespace qubra {

template <std::endian Order>
std::unexpected<std::string> BasicNbtInput<Order>::failure(const std::string& what) const {
    // offset() is read when the error is built, so the byte named is the position after whatever
    // the failing read already consumed, such as just past an unknown tag byte.
    return std::unexpected("NBT: " + what + " at byte " + std::to_string(offset()));
}

template <std::endian Order>
std::unexpected<std::string> BasicNbtInput<Order>::passed_on(ReadError source_error) const {
    // Running out of input becomes an NBT message with the offset; any other source error keeps
    // its own text.
    if (source_error.is_unexpected_end()) return failure("unexpected end of input");
    return std::unexpected(std::move(source_error.message));
}

template <std::endian Order>
std::expected<std::uint8_t, std::string> BasicNbtInput<Order>::u8_across_refill() {
    auto byte = reader_.read_u8();
    if (!byte) return passed_on(byte.error());
    return *byte;
}

template <std::endian Order>
template <typename T>
std::expected<T, std::string> BasicNbtInput<Order>::ordered_across_refill() {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        const auto byte = reader_.read_u8();
        if (!byte) return passed_on(byte.error());
        // Both orders build the value in a 64-bit accumulator and truncate it. Big-endian shifts
        // each byte in from the right, and little-endian puts byte i at bit 8*i. For an Int16 with
        // bytes FF FE, big-endian gives 0xFFFE and little-endian gives 0xFEFF, which the cast
        // turns into -2 and -257.
        if constexpr (Order == std::endian::big) {
            value = value << 8 | *byte;
        } else {
            value |= std::uint64_t{*byte} << (8 * i);
        }
    }
    return static_cast<T>(value);
}

template <std::endian Order>
std::expected<TagKind, std::string> BasicNbtInput<Order>::tag_kind_across_refill() {
    const auto byte = u8_across_refill();
    if (!byte) return std::unexpected(byte.error());
    const auto kind = tag_kind_from_byte(*byte);
    if (!kind) return unknown_tag(*byte);
    return *kind;
}

template <std::endian Order>
std::unexpected<std::string> BasicNbtInput<Order>::unknown_tag(std::uint8_t byte) const {
    return failure("unknown tag type " + std::to_string(byte));
}

template <std::endian Order>
std::expected<void, std::string> BasicNbtInput<Order>::string(std::string& out) {
    const auto length = ordered<std::uint16_t>();
    if (!length) return std::unexpected(length.error());
    if (const std::uint8_t* bytes = reader_.take_buffered(*length)) {
        const std::string_view text(reinterpret_cast<const char*>(bytes), *length);
        if (!decode_modified_utf8(text, out)) return failure("invalid modified UTF-8 string");
        return {};
    }
    // The string straddles a refill, so its bytes are gathered into raw_, which is reused between
    // calls, and decoded from there.
    raw_.clear();
    if (auto read = reader_.read_exact_into(*length, raw_); !read) return passed_on(read.error());
    if (!decode_modified_utf8(raw_, out)) return failure("invalid modified UTF-8 string");
    return {};
}

namespace {

// Bytes below 0x80 read the same in modified and standard UTF-8. Eight at a time: nearly
// every name and text is ASCII.
bool is_plain_ascii(const std::uint8_t* bytes, std::size_t size) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    std::size_t at = 0;
    // The mask tests the top bit of all eight bytes at once, and memcpy reads the word with no
    // alignment requirement. A 13-byte name takes one word test and five single-byte tests.
    for (; at + 8 <= size; at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + at, 8);
        if ((word & kHighBits) != 0) return false;
    }
    return std::all_of(bytes + at, bytes + size, [](std::uint8_t byte) { return byte < 0x80; });
}

}  // namespace

template <std::endian Order>
std::expected<std::string_view, std::string> BasicNbtInput<Order>::text(std::string& scratch) {
    const auto length = ordered<std::uint16_t>();
    if (!length) return std::unexpected(length.error());
    if (const std::uint8_t* bytes = reader_.take_buffered(*length)) {
        if (is_plain_ascii(bytes, *length))
            return std::string_view(reinterpret_cast<const char*>(bytes), *length);
        const std::string_view raw(reinterpret_cast<const char*>(bytes), *length);
        // scratch is cleared first so the view returned covers only this string.
        scratch.clear();
        if (!decode_modified_utf8(raw, scratch)) return failure("invalid modified UTF-8 string");
        return scratch;
    }
    raw_.clear();
    if (auto read = reader_.read_exact_into(*length, raw_); !read) return passed_on(read.error());
    scratch.clear();
    if (!decode_modified_utf8(raw_, scratch)) return failure("invalid modified UTF-8 string");
    return scratch;
}

template <std::endian Order>
std::expected<std::uint32_t, std::string> BasicNbtInput<Order>::length() {
    const auto value = i32();
    if (!value) return std::unexpected(value.error());
    // A length of -1 (FF FF FF FF in either order) is refused here, so callers can loop on the
    // unsigned result.
    if (*value < 0) return failure("negative length " + std::to_string(*value));
    return static_cast<std::uint32_t>(*value);
}

// These are the only instantiations; the header declares them extern, so other files link against
// these.
template class BasicNbtInput<std::endian::big>;
template class BasicNbtInput<std::endian::little>;

}  // namespace qubra
