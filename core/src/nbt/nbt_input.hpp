#pragma once

#include <cstdint>
#include <string>

#include "io/byte_reader.hpp"
#include "nbt/tag_kind.hpp"

namespace qubra {

// Big-endian primitives of NBT over a byte reader, with errors that name the byte offset.
class NbtInput {
  public:
    explicit NbtInput(std::unique_ptr<ByteSource> source) : reader_(std::move(source)) {}

    ByteReader& reader() { return reader_; }
    const ByteReader& reader() const { return reader_; }
    std::uint64_t offset() const { return reader_.offset(); }

    std::expected<std::uint8_t, std::string> u8();
    std::expected<std::int16_t, std::string> i16() { return big_endian<std::int16_t>(); }
    std::expected<std::int32_t, std::string> i32() { return big_endian<std::int32_t>(); }
    std::expected<std::int64_t, std::string> i64() { return big_endian<std::int64_t>(); }
    std::expected<TagKind, std::string> tag_kind();
    // A length-prefixed modified UTF-8 string, decoded into `out` as UTF-8.
    std::expected<void, std::string> string(std::string& out);
    // A signed 32-bit array length; negative lengths are rejected.
    std::expected<std::uint32_t, std::string> length();

    // "NBT: <what> at byte <offset>"; source failures other than the end pass unchanged.
    std::unexpected<std::string> failure(const std::string& what) const;
    std::unexpected<std::string> passed_on(ReadError source_error) const;

  private:
    // Inline for the common case of a field whole in the reader's buffer.
    template <typename T>
    std::expected<T, std::string> big_endian() {
        if (const std::uint8_t* bytes = reader_.take_buffered(sizeof(T))) {
            std::uint64_t value = 0;
            for (std::size_t i = 0; i < sizeof(T); ++i)
                value = value << 8 | bytes[i];
            return static_cast<T>(value);
        }
        return big_endian_across_refill<T>();
    }
    template <typename T>
    std::expected<T, std::string> big_endian_across_refill();

    ByteReader reader_;
    std::string raw_;
};

}  // namespace qubra
