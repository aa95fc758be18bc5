#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "nbt/nbt_value.hpp"

namespace qubra {

// Reading the small root entries a format's metadata is made of. Every error names the entry
// and starts with the format's prefix ("Sponge", "Litematica", ...).

// An integer entry of any width; none when absent.
std::expected<std::optional<std::int64_t>, std::string> metadata_integer(
    const NbtCompound& compound, std::string_view name, std::string_view prefix);
// A String entry; none when absent.
std::expected<std::optional<std::string>, std::string> metadata_string(const NbtCompound& compound,
                                                                       std::string_view name,
                                                                       std::string_view prefix);
// An Int array of exactly three values; none when absent.
std::expected<std::optional<std::array<std::int32_t, 3>>, std::string> metadata_int_triple(
    const NbtCompound& compound, std::string_view name, std::string_view prefix);
// Three Int entries read as one vector (WEOriginX/Y/Z): none when all three are absent,
// an error when only some are there.
std::expected<std::optional<std::array<std::int32_t, 3>>, std::string> metadata_int_entries(
    const NbtCompound& compound, const std::array<std::string_view, 3>& names,
    std::string_view prefix);
// The compound without the entries of these names.
NbtCompound metadata_without(const NbtCompound& compound, std::span<const std::string_view> names);

}  // namespace qubra
