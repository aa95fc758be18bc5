#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nbt/nbt_value.hpp"
#include "nbt/nbt_writer.hpp"

namespace qubra {

// An NbtWriter that keeps its first failure instead of answering each call with it, so that
// the writer lays a document out in straight lines and asks once, at the end, whether it
// worked. Calls after a failure write nothing.
class SpongeNbtOutput {
  public:
    void reserve(std::size_t bytes) { writer_.reserve(bytes); }

    void root_compound(std::string_view name) { header(TagKind::Compound, name); }
    void begin_compound(std::string_view name) { header(TagKind::Compound, name); }
    void end_compound() {
        if (!failure_) writer_.end_compound();
    }
    // A list entry's header; its elements follow (compounds: their entries, then end_compound).
    void begin_list(std::string_view name, TagKind element_kind, std::size_t length);
    void short_entry(std::string_view name, std::int16_t value);
    void int_entry(std::string_view name, std::int32_t value);
    void long_entry(std::string_view name, std::int64_t value);
    void string_entry(std::string_view name, std::string_view value);
    void int_array_entry(std::string_view name, std::span<const std::int32_t> values);
    void double_list_entry(std::string_view name, const std::array<double, 3>& values);
    // An entry whose value is a tree.
    void value_entry(std::string_view name, const NbtValue& value);
    // A compound's entries, as many as it holds, without the End that closes it.
    void entries(const NbtCompound& compound);
    void compound_entry(std::string_view name, const NbtCompound& compound);
    // A byte array of `count` bytes to fill through the span, valid until the next call;
    // empty after a failure.
    std::span<std::uint8_t> byte_array_entry(std::string_view name, std::size_t count);

    // A byte array's header for `count` bytes that reach the output another way.
    void byte_array_header(std::string_view name, std::size_t count);

    // The document so far, or the first failure; the output goes on from empty.
    std::expected<std::vector<std::uint8_t>, std::string> take();

  private:
    void header(TagKind kind, std::string_view name);
    void keep(const std::expected<void, std::string>& result) {
        if (!result && !failure_) failure_ = result.error();
    }

    NbtWriter writer_;
    std::optional<std::string> failure_;
};

}  // namespace qubra
