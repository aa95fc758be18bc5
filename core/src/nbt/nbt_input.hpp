#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "io/byte_reader.hpp"
#include "nbt/tag_kind.hpp"

namespace qubra {

// The primitives of NBT over a byte reader, in the document's byte order (big-endian in Java
// files, little-endian in Bedrock ones), with errors that name the byte offset. The order is
// a template parameter so that no primitive tests it.
template <std::endian Order>
class BasicNbtInput {
  public:
    explicit BasicNbtInput(std::unique_ptr<ByteSource> source) : reader_(std::move(source)) {}

    ByteReader& reader() { return reader_; }
    const ByteReader& reader() const { return reader_; }
    std::uint64_t offset() const { return reader_.offset(); }

    std::expected<std::uint8_t, std::string> u8() {
        if (const std::uint8_t* byte = reader_.take_buffered(1)) return *byte;
        return u8_across_refill();
    }
    std::expected<std::int16_t, std::string> i16() { return ordered<std::int16_t>(); }
    std::expected<std::int32_t, std::string> i32() { return ordered<std::int32_t>(); }
    std::expected<std::int64_t, std::string> i64() { return ordered<std::int64_t>(); }
    std::expected<TagKind, std::string> tag_kind() {
        const std::uint8_t* byte = reader_.take_buffered(1);
        if (byte == nullptr) return tag_kind_across_refill();
        if (const auto kind = tag_kind_from_byte(*byte)) return *kind;
        return unknown_tag(*byte);
    }
    // A length-prefixed modified UTF-8 string, decoded into `out` as UTF-8.
    std::expected<void, std::string> string(std::string& out);
    // The same string as a view: of the reader's buffer when it is plain ASCII (the common
    // case, where both encodings agree), else of `scratch`. Valid until the next read.
    std::expected<std::string_view, std::string> text(std::string& scratch);
    // A signed 32-bit array length; negative lengths are rejected.
    std::expected<std::uint32_t, std::string> length();

    // "NBT: <what> at byte <offset>"; source failures other than the end pass unchanged.
    std::unexpected<std::string> failure(const std::string& what) const;
    std::unexpected<std::string> passed_on(ReadError source_error) const;

  private:
    // Inline for the common case of a field whole in the reader's buffer.
    template <typename T>
    std::expected<T, std::string> ordered() {
        if (const std::uint8_t* bytes = reader_.take_buffered(sizeof(T))) {
            std::uint64_t value = 0;
            for (std::size_t i = 0; i < sizeof(T); ++i) {
                const std::size_t at = Order == std::endian::big ? i : sizeof(T) - 1 - i;
                value = value << 8 | bytes[at];
            }
            return static_cast<T>(value);
        }
        return ordered_across_refill<T>();
    }
    template <typename T>
    std::expected<T, std::string> ordered_across_refill();
    // The slow paths of u8() and tag_kind(), out of line.
    std::expected<std::uint8_t, std::string> u8_across_refill();
    std::expected<TagKind, std::string> tag_kind_across_refill();
    std::unexpected<std::string> unknown_tag(std::uint8_t byte) const;

    ByteReader reader_;
    std::string raw_;
};

using NbtInput = BasicNbtInput<std::endian::big>;
using LittleEndianNbtInput = BasicNbtInput<std::endian::little>;

extern template class BasicNbtInput<std::endian::big>;
extern template class BasicNbtInput<std::endian::little>;

}  // namespace qubra
