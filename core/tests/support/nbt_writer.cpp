/*
 * Builds NBT bytes by hand, big-endian, through chained calls that append to one byte buffer. The
 * in_list_ stack records whether the innermost open container is a list; inside a list each
 * element is written as a bare payload with no kind or name. Each begin_compound needs a matching
 * end_compound, and each begin_list a matching end_list. After begin_list, the caller must write
 * exactly the stated number of elements of the stated kind.
 */
#include "support/nbt_writer.hpp"

#include <bit>

#include "support/var_int.hpp"

namespace qubra::testing {

// Elements inside a list skip the kind and name, because the list header states the kind once. A
// name is written as its byte count, then its raw bytes.
void NbtWriter::prefix(TagKind kind, std::string_view name) {
    if (!in_list_.empty() && in_list_.back()) return;
    bytes_.push_back(static_cast<std::uint8_t>(kind));
    put_u16(static_cast<std::uint16_t>(name.size()));
    bytes_.insert(bytes_.end(), name.begin(), name.end());
}

// The high byte goes first, so 0x0102 becomes 01 02.
void NbtWriter::put_u16(std::uint16_t value) {
    bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(value));
}

// Shifts of 24, 16, 8 and 0 put the most significant byte first. The unsigned cast makes -1 come
// out as FF FF FF FF.
void NbtWriter::put_i32(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes_.push_back(static_cast<std::uint8_t>(bits >> shift));
}

void NbtWriter::put_i64(std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes_.push_back(static_cast<std::uint8_t>(bits >> shift));
}

NbtWriter& NbtWriter::begin_compound(std::string_view name) {
    prefix(TagKind::Compound, name);
    // Pushing false gives the tags inside this compound their kind and name, even when the
    // compound is itself a list element.
    in_list_.push_back(false);
    return *this;
}

NbtWriter& NbtWriter::end_compound() {
    // The End tag, a single zero byte, closes the compound. Popping the stack restores the state
    // of the enclosing container.
    bytes_.push_back(0);
    in_list_.pop_back();
    return *this;
}

NbtWriter& NbtWriter::begin_list(std::string_view name, TagKind element_kind, std::int32_t length) {
    prefix(TagKind::List, name);
    // The list header is the element kind followed by an i32 count.
    bytes_.push_back(static_cast<std::uint8_t>(element_kind));
    put_i32(length);
    in_list_.push_back(true);
    return *this;
}

NbtWriter& NbtWriter::end_list() {
    // Nothing is written here, because the count given up front already bounds the list.
    in_list_.pop_back();
    return *this;
}

NbtWriter& NbtWriter::byte_tag(std::string_view name, std::int8_t value) {
    prefix(TagKind::Byte, name);
    bytes_.push_back(static_cast<std::uint8_t>(value));
    return *this;
}

NbtWriter& NbtWriter::short_tag(std::string_view name, std::int16_t value) {
    prefix(TagKind::Short, name);
    put_u16(static_cast<std::uint16_t>(value));
    return *this;
}

NbtWriter& NbtWriter::int_tag(std::string_view name, std::int32_t value) {
    prefix(TagKind::Int, name);
    put_i32(value);
    return *this;
}

NbtWriter& NbtWriter::long_tag(std::string_view name, std::int64_t value) {
    prefix(TagKind::Long, name);
    put_i64(value);
    return *this;
}

NbtWriter& NbtWriter::double_tag(std::string_view name, double value) {
    prefix(TagKind::Double, name);
    // A double is written as its 64 raw bits, most significant byte first.
    put_i64(std::bit_cast<std::int64_t>(value));
    return *this;
}

NbtWriter& NbtWriter::string_tag(std::string_view name, std::string_view value) {
    prefix(TagKind::String, name);
    put_u16(static_cast<std::uint16_t>(value.size()));
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    return *this;
}

NbtWriter& NbtWriter::byte_array(std::string_view name, const std::vector<std::uint8_t>& data) {
    prefix(TagKind::ByteArray, name);
    put_i32(static_cast<std::int32_t>(data.size()));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
}

NbtWriter& NbtWriter::int_array(std::string_view name, const std::vector<std::int32_t>& values) {
    prefix(TagKind::IntArray, name);
    put_i32(static_cast<std::int32_t>(values.size()));
    for (const std::int32_t value : values)
        put_i32(value);
    return *this;
}

NbtWriter& NbtWriter::long_array(std::string_view name, const std::vector<std::int64_t>& values) {
    prefix(TagKind::LongArray, name);
    put_i32(static_cast<std::int32_t>(values.size()));
    for (const std::int64_t value : values)
        put_i64(value);
    return *this;
}

NbtWriter& NbtWriter::int_list(std::string_view name, const std::vector<std::int32_t>& values) {
    // The values go in as bare i32 payloads, since the open list suppresses their prefixes.
    begin_list(name, TagKind::Int, static_cast<std::int32_t>(values.size()));
    for (const std::int32_t value : values)
        put_i32(value);
    return end_list();
}

// The bytes are appended as they are, with no kind or name prefix, so they must already be valid
// at this point in the document.
NbtWriter& NbtWriter::raw(const std::vector<std::uint8_t>& data) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
}

// Each value is taken as unsigned before encoding, so a negative number is encoded from all 32 of
// its bits.
std::vector<std::uint8_t> var_ints(const std::vector<std::int32_t>& values) {
    std::vector<std::uint8_t> out;
    for (const std::int32_t value : values)
        append_var_bits(out, static_cast<std::uint32_t>(value));
    return out;
}

}  // namespace qubra::testing
