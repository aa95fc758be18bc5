#pragma once

#include <bit>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nbt/tag_kind.hpp"

namespace qubra {

// Writes NBT documents, uncompressed, in either byte order, one tag at a time: a caller
// writes a header (root() or entry()) and then the value of that kind; a compound's entries
// end with end_compound(), a list's elements follow list() without headers. The writer
// trusts its caller for the document's shape; it checks what only the values can tell
// (the lengths of names, strings and arrays).
class NbtWriter {
  public:
    explicit NbtWriter(std::endian order = std::endian::big) : order_(order) {}

    // The document's first tag: its kind and the root's name ("" when unnamed).
    std::expected<void, std::string> root(TagKind kind, std::string_view name);
    // A compound entry's kind and name, before its value.
    std::expected<void, std::string> entry(TagKind kind, std::string_view name);
    void end_compound() { bytes_.push_back(0); }
    // A list's element kind and length, before its elements.
    std::expected<void, std::string> list(TagKind element_kind, std::size_t length);

    // A compound entry holding a list of Ints, header and elements: the game's positions and
    // sizes.
    std::expected<void, std::string> int_list_entry(std::string_view name,
                                                    std::span<const std::int32_t> values);

    void byte(std::int8_t value) { bytes_.push_back(static_cast<std::uint8_t>(value)); }
    void short_value(std::int16_t value) { put(static_cast<std::uint16_t>(value)); }
    void int_value(std::int32_t value) { put(static_cast<std::uint32_t>(value)); }
    void long_value(std::int64_t value) { put(static_cast<std::uint64_t>(value)); }
    void float_value(float value) { put(std::bit_cast<std::uint32_t>(value)); }
    void double_value(double value) { put(std::bit_cast<std::uint64_t>(value)); }
    // Standard UTF-8 in, modified UTF-8 out; at most 65535 bytes once encoded.
    std::expected<void, std::string> string(std::string_view utf8);
    std::expected<void, std::string> byte_array(std::span<const std::int8_t> values);
    std::expected<void, std::string> int_array(std::span<const std::int32_t> values);
    std::expected<void, std::string> long_array(std::span<const std::int64_t> values);
    // An array whose elements are in `order` already, copied as they are or swapped.
    std::expected<void, std::string> raw_array(TagKind kind, std::span<const std::byte> bytes,
                                               std::endian order);
    // A byte array of `count` bytes for the caller to fill through the span returned, which
    // stays valid until the next write: large arrays are made in place, not copied in.
    std::expected<std::span<std::uint8_t>, std::string> byte_array_space(std::size_t count);
    // A byte array's length alone, for `count` bytes that reach the output another way.
    std::expected<void, std::string> byte_array_length(std::size_t count) { return length(count); }

    void reserve(std::size_t bytes) { bytes_.reserve(bytes); }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    // The bytes so far; the writer goes on from empty, for a document handed out in pieces.
    std::vector<std::uint8_t> take() { return std::exchange(bytes_, {}); }

  private:
    template <typename T>
    void put(T value) {
        if (order_ == std::endian::big) {
            for (std::size_t i = sizeof(T); i-- > 0;)
                bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        } else {
            for (std::size_t i = 0; i < sizeof(T); ++i)
                bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    std::expected<void, std::string> length(std::size_t count);

    std::endian order_;
    std::vector<std::uint8_t> bytes_;
    std::string encoded_;
};

}  // namespace qubra
