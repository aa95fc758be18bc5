#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nbt/tag_kind.hpp"

namespace qubra::testing {

// Builds NBT documents (uncompressed, big-endian) for tests, including deliberately wrong
// ones: lengths are written as given, not counted. Inside a list, names are not written.
class NbtWriter {
  public:
    NbtWriter& begin_compound(std::string_view name = "");
    NbtWriter& end_compound();
    NbtWriter& begin_list(std::string_view name, TagKind element_kind, std::int32_t length);
    NbtWriter& end_list();
    NbtWriter& byte_tag(std::string_view name, std::int8_t value);
    NbtWriter& short_tag(std::string_view name, std::int16_t value);
    NbtWriter& int_tag(std::string_view name, std::int32_t value);
    NbtWriter& long_tag(std::string_view name, std::int64_t value);
    NbtWriter& double_tag(std::string_view name, double value);
    NbtWriter& string_tag(std::string_view name, std::string_view value);
    NbtWriter& byte_array(std::string_view name, const std::vector<std::uint8_t>& bytes);
    NbtWriter& int_array(std::string_view name, const std::vector<std::int32_t>& values);
    NbtWriter& long_array(std::string_view name, const std::vector<std::int64_t>& values);
    // A list of Ints, e.g. a position or a size.
    NbtWriter& int_list(std::string_view name, const std::vector<std::int32_t>& values);
    NbtWriter& raw(const std::vector<std::uint8_t>& bytes);

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  private:
    void prefix(TagKind kind, std::string_view name);
    void put_u16(std::uint16_t value);
    void put_i32(std::int32_t value);
    void put_i64(std::int64_t value);

    std::vector<std::uint8_t> bytes_;
    std::vector<bool> in_list_;
};

// VarInt encoding of the Sponge block data.
std::vector<std::uint8_t> var_ints(const std::vector<std::int32_t>& values);

}  // namespace qubra::testing
