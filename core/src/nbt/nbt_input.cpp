#include "nbt/nbt_input.hpp"

#include "common/utf8.hpp"

namespace qubra {

std::unexpected<std::string> NbtInput::failure(const std::string& what) const {
    return std::unexpected("NBT: " + what + " at byte " + std::to_string(offset()));
}

std::unexpected<std::string> NbtInput::passed_on(ReadError source_error) const {
    if (source_error.is_unexpected_end()) return failure("unexpected end of input");
    return std::unexpected(std::move(source_error.message));
}

std::expected<std::uint8_t, std::string> NbtInput::u8() {
    auto byte = reader_.read_u8();
    if (!byte) return passed_on(byte.error());
    return *byte;
}

template <typename T>
std::expected<T, std::string> NbtInput::big_endian_across_refill() {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        const auto byte = reader_.read_u8();
        if (!byte) return passed_on(byte.error());
        value = value << 8 | *byte;
    }
    return static_cast<T>(value);
}

template std::expected<std::int16_t, std::string> NbtInput::big_endian_across_refill();
template std::expected<std::uint16_t, std::string> NbtInput::big_endian_across_refill();
template std::expected<std::int32_t, std::string> NbtInput::big_endian_across_refill();
template std::expected<std::int64_t, std::string> NbtInput::big_endian_across_refill();

std::expected<TagKind, std::string> NbtInput::tag_kind() {
    const auto byte = u8();
    if (!byte) return std::unexpected(byte.error());
    const auto kind = tag_kind_from_byte(*byte);
    if (!kind) return failure("unknown tag type " + std::to_string(*byte));
    return *kind;
}

std::expected<void, std::string> NbtInput::string(std::string& out) {
    const auto length = big_endian<std::uint16_t>();
    if (!length) return std::unexpected(length.error());
    if (const std::uint8_t* bytes = reader_.take_buffered(*length)) {
        const std::string_view text(reinterpret_cast<const char*>(bytes), *length);
        if (!decode_modified_utf8(text, out)) return failure("invalid modified UTF-8 string");
        return {};
    }
    raw_.clear();
    if (auto read = reader_.read_exact_into(*length, raw_); !read) return passed_on(read.error());
    if (!decode_modified_utf8(raw_, out)) return failure("invalid modified UTF-8 string");
    return {};
}

std::expected<std::uint32_t, std::string> NbtInput::length() {
    const auto value = i32();
    if (!value) return std::unexpected(value.error());
    if (*value < 0) return failure("negative length " + std::to_string(*value));
    return static_cast<std::uint32_t>(*value);
}

}  // namespace qubra
