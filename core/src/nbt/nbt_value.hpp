#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "nbt/tag_kind.hpp"

namespace qubra {

struct NbtValue;

struct NbtList {
    TagKind element_kind = TagKind::End;
    std::vector<NbtValue> items;
};

// A compound keeps its entries in file order; a name given twice finds the later entry.
// Names and values sit in parallel vectors: a vector may hold the still incomplete NbtValue.
struct NbtCompound {
    std::vector<std::string> names;
    std::vector<NbtValue> values;

    const NbtValue* find(std::string_view name) const;
    // The entry of this name when it is of this kind; nullptr otherwise.
    const NbtValue* find(std::string_view name, TagKind kind) const;
    NbtValue* find(std::string_view name) {
        return const_cast<NbtValue*>(std::as_const(*this).find(name));
    }
};

// One node of a document tree: its kind and its value. Integers of every width are held
// as int64 and floats as double; the kind tells what was stored.
struct NbtValue {
    TagKind kind = TagKind::End;
    std::variant<std::monostate, std::int64_t, double, std::string, std::vector<std::uint8_t>,
                 std::vector<std::int32_t>, std::vector<std::int64_t>, NbtList, NbtCompound>
        value;

    std::int64_t integer() const { return std::get<std::int64_t>(value); }
    const std::vector<std::uint8_t>& bytes() const {
        return std::get<std::vector<std::uint8_t>>(value);
    }
    // Lets the owner of a tree move a byte array out instead of copying it.
    std::vector<std::uint8_t>& bytes() { return std::get<std::vector<std::uint8_t>>(value); }
    const NbtCompound& compound() const { return std::get<NbtCompound>(value); }
    NbtCompound& compound() { return std::get<NbtCompound>(value); }
};

inline const NbtValue* NbtCompound::find(std::string_view name) const {
    for (std::size_t i = names.size(); i-- > 0;) {
        if (names[i] == name) return &values[i];
    }
    return nullptr;
}

inline const NbtValue* NbtCompound::find(std::string_view name, TagKind kind) const {
    const NbtValue* value = find(name);
    return value != nullptr && value->kind == kind ? value : nullptr;
}

}  // namespace qubra
