/*
 * Reads optional typed entries from an NBT compound for metadata parsers and splits off the
 * entries a format has already taken. Each reader returns nullopt when the tag is absent and the
 * value when its kind matches. When the kind is wrong it returns an error built from the caller's
 * prefix, shaped "prefix: 'Name' tag is not a String".
 */
#include "formats/metadata_entries.hpp"

#include <algorithm>

namespace qubra {

namespace {

std::unexpected<std::string> refused(std::string_view prefix, std::string_view name,
                                     std::string_view what) {
    return std::unexpected(std::string(prefix) + ": '" + std::string(name) + "' tag is not " +
                           std::string(what));
}

bool is_integer(TagKind kind) {
    return kind == TagKind::Byte || kind == TagKind::Short || kind == TagKind::Int ||
           kind == TagKind::Long;
}

}  // namespace

// Any of the four integer kinds is accepted and widened to 64 bits, so a Byte 5 and a Long 5 read
// the same.
std::expected<std::optional<std::int64_t>, std::string> metadata_integer(
    const NbtCompound& compound, std::string_view name, std::string_view prefix) {
    const NbtValue* value = compound.find(name);
    if (value == nullptr) return std::nullopt;
    if (!is_integer(value->kind)) return refused(prefix, name, "an integer");
    return value->integer();
}

std::expected<std::optional<std::string>, std::string> metadata_string(const NbtCompound& compound,
                                                                       std::string_view name,
                                                                       std::string_view prefix) {
    const NbtValue* value = compound.find(name);
    if (value == nullptr) return std::nullopt;
    if (value->kind != TagKind::String) return refused(prefix, name, "a String");
    return std::get<std::string>(value->value);
}

std::expected<std::optional<std::array<std::int32_t, 3>>, std::string> metadata_int_triple(
    const NbtCompound& compound, std::string_view name, std::string_view prefix) {
    const NbtValue* value = compound.find(name);
    if (value == nullptr) return std::nullopt;
    // Only an IntArray of exactly three is accepted; a List of three Ints, or an array of two or
    // four, is refused with the same message.
    if (value->kind != TagKind::IntArray) return refused(prefix, name, "an Int array of 3");
    const auto& items = std::get<std::vector<std::int32_t>>(value->value);
    if (items.size() != 3) return refused(prefix, name, "an Int array of 3");
    return std::array<std::int32_t, 3>{items[0], items[1], items[2]};
}

// The axes are separate Int tags: none present gives nullopt, all three give the vector, and one
// or two give an error. A wrong kind is refused as soon as its axis is met, before missing axes
// are counted.
std::expected<std::optional<std::array<std::int32_t, 3>>, std::string> metadata_int_entries(
    const NbtCompound& compound, const std::array<std::string_view, 3>& names,
    std::string_view prefix) {
    std::array<std::int32_t, 3> vector{};
    std::size_t found = 0;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const NbtValue* value = compound.find(names[axis]);
        if (value == nullptr) continue;
        if (value->kind != TagKind::Int) return refused(prefix, names[axis], "an Int");
        vector[axis] = static_cast<std::int32_t>(value->integer());
        ++found;
    }
    if (found == 0) return std::nullopt;
    if (found < 3) {
        return std::unexpected(std::string(prefix) + ": '" + std::string(names[0]) + "', '" +
                               std::string(names[1]) + "' and '" + std::string(names[2]) +
                               "' tags are not all present");
    }
    return vector;
}

// Keeps the remaining entries in their stored order; every entry under a listed name is dropped,
// duplicates included.
NbtCompound metadata_without(const NbtCompound& compound, std::span<const std::string_view> names) {
    NbtCompound rest;
    for (std::size_t i = 0; i < compound.names.size(); ++i) {
        if (std::ranges::find(names, compound.names[i]) != names.end()) continue;
        rest.names.push_back(compound.names[i]);
        rest.values.push_back(compound.values[i]);
    }
    return rest;
}

}  // namespace qubra
