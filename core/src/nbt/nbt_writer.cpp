/*
 * Appends NBT bytes to bytes_ as the caller issues tags, with put() laying out multi-byte numbers
 * in order_. Each header writes a kind byte followed by a name (root(), entry()) or an Int length
 * (list()). string() encodes into the reused encoded_ buffer before anything is appended. Arrays
 * write an Int length and then their element bytes, swapping each element when the caller's order
 * differs from order_. The only failures are length limits and encoding errors, which come back as
 * text starting with "NBT: ". A kind byte written before a name that fails stays in bytes_.
 */
#include "nbt/nbt_writer.hpp"

#include <algorithm>
#include <limits>

#include "nbt/modified_utf8.hpp"

namespace qubra {

namespace {

// Gives the bytes per element for an array kind; ByteArray, and any other kind, counts as 1.
std::size_t element_size(TagKind kind) {
    switch (kind) {
        case TagKind::IntArray:
            return 4;
        case TagKind::LongArray:
            return 8;
        default:
            return 1;
    }
}

}  // namespace

std::expected<void, std::string> NbtWriter::root(TagKind kind, std::string_view name) {
    // A root header has the same layout as a compound entry: a kind byte, then the name.
    return entry(kind, name);
}

std::expected<void, std::string> NbtWriter::entry(TagKind kind, std::string_view name) {
    bytes_.push_back(static_cast<std::uint8_t>(kind));
    return string(name);
}

std::expected<void, std::string> NbtWriter::list(TagKind element_kind, std::size_t length) {
    bytes_.push_back(static_cast<std::uint8_t>(element_kind));
    // this-> is required because the parameter named length hides the member function.
    return this->length(length);
}

std::expected<void, std::string> NbtWriter::length(std::size_t count) {
    // NBT stores lengths as a signed 32-bit Int, so at most 2147483647 elements fit.
    if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return std::unexpected("NBT: " + std::to_string(count) + " elements are too many");
    int_value(static_cast<std::int32_t>(count));
    return {};
}

std::expected<void, std::string> NbtWriter::string(std::string_view utf8) {
    // The buffer is cleared first so that its size measures this string alone.
    encoded_.clear();
    if (auto encoded = append_modified_utf8(utf8, encoded_); !encoded)
        return std::unexpected("NBT: " + encoded.error());
    // The limit applies to the encoded bytes, which can outnumber the input: a 4-byte UTF-8
    // character becomes 6 bytes in modified UTF-8.
    if (encoded_.size() > std::numeric_limits<std::uint16_t>::max()) {
        return std::unexpected("NBT: a string of " + std::to_string(encoded_.size()) +
                               " bytes is longer than 65535");
    }
    // Writes the 16-bit length prefix in the writer's order, before the bytes.
    put(static_cast<std::uint16_t>(encoded_.size()));
    bytes_.insert(bytes_.end(), encoded_.begin(), encoded_.end());
    return {};
}

std::expected<void, std::string> NbtWriter::byte_array(std::span<const std::int8_t> values) {
    // The values are in host order, so raw_array swaps them only when order_ is not
    // std::endian::native.
    return raw_array(TagKind::ByteArray, std::as_bytes(values), std::endian::native);
}

std::expected<void, std::string> NbtWriter::int_array(std::span<const std::int32_t> values) {
    return raw_array(TagKind::IntArray, std::as_bytes(values), std::endian::native);
}

std::expected<void, std::string> NbtWriter::long_array(std::span<const std::int64_t> values) {
    return raw_array(TagKind::LongArray, std::as_bytes(values), std::endian::native);
}

std::expected<void, std::string> NbtWriter::raw_array(TagKind kind,
                                                      std::span<const std::byte> bytes,
                                                      std::endian order) {
    const std::size_t size = element_size(kind);
    // The element count is bytes / size; for example, 12 bytes of IntArray give 3.
    if (auto written = length(bytes.size() / size); !written) return written;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t start = bytes_.size();
    bytes_.insert(bytes_.end(), data, data + bytes.size());
    // Single bytes have no order, and matching orders need no swap.
    if (order == order_ || size == 1) return {};
    // Reverses each element in place, starting at `start`; for example, an Int's bytes 01 02 03 04
    // become 04 03 02 01.
    for (std::size_t at = start; at < bytes_.size(); at += size)
        std::reverse(bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes_.begin() + static_cast<std::ptrdiff_t>(at + size));
    return {};
}

std::expected<std::span<std::uint8_t>, std::string> NbtWriter::byte_array_space(std::size_t count) {
    if (auto written = length(count); !written) return std::unexpected(written.error());
    const std::size_t start = bytes_.size();
    // resize() zero-fills the new bytes; any later write that grows bytes_ can move them, which
    // invalidates the span.
    bytes_.resize(start + count);
    return std::span<std::uint8_t>(bytes_.data() + start, count);
}

std::expected<void, std::string> NbtWriter::int_list_entry(std::string_view name,
                                                           std::span<const std::int32_t> values) {
    if (auto header = entry(TagKind::List, name); !header) return header;
    if (auto elements = list(TagKind::Int, values.size()); !elements) return elements;
    for (const std::int32_t value : values)
        int_value(value);
    return {};
}

}  // namespace qubra
