/*
 * Helpers that the format readers share to turn the NBT lists they kept into Entity values and to
 * check block positions. Errors are plain text, and each reader adds its own prefix. In
 * entities_of, compounds_of checks a kept list, double_triple and id_entry take each element's
 * position and id, and without moves the rest of the element into the entity's data. Entries are
 * moved out of the kept compounds, not copied, so the kept values are hollow once a call has used
 * them.
 */
#include "formats/file_parts.hpp"

#include <algorithm>

namespace qubra {

// Names and values are parallel vectors and are walked by the same index, so the kept entries stay
// in their order. Every entry whose name is listed is dropped, including repeated entries of that
// name.
NbtCompound without(NbtCompound&& compound, std::initializer_list<std::string_view> names) {
    NbtCompound kept;
    kept.names.reserve(compound.names.size());
    kept.values.reserve(compound.values.size());
    for (std::size_t i = 0; i < compound.names.size(); ++i) {
        // Each entry's name is compared against every listed name; a name listed twice acts as if
        // listed once.
        if (std::ranges::find(names, compound.names[i]) != names.end()) continue;
        kept.names.push_back(std::move(compound.names[i]));
        kept.values.push_back(std::move(compound.values[i]));
    }
    return kept;
}

std::expected<std::span<NbtValue>, std::string> compounds_of(NbtValue* list,
                                                             std::string_view what) {
    // An absent list is an empty span, not an error, so a file without the list simply has no
    // elements.
    if (list == nullptr) return std::span<NbtValue>();
    if (list->kind != TagKind::List)
        return std::unexpected("'" + std::string(what) + "' is not a List");
    NbtList& items = std::get<NbtList>(list->value);
    // An empty list holds no element of the wrong kind, whatever kind it declares.
    if (!items.items.empty() && items.element_kind != TagKind::Compound) {
        return std::unexpected("'" + std::string(what) + "' holds " +
                               std::string(tag_kind_name(items.element_kind)) +
                               " elements instead of Compounds");
    }
    // The span points into the list's own storage and is valid only while that NbtValue lives and
    // its items vector is not resized.
    return std::span<NbtValue>(items.items);
}

const std::string* string_entry(const NbtCompound& compound, std::string_view name) {
    // The kind is part of the lookup, so an entry of this name but another kind counts as absent.
    const NbtValue* value = compound.find(name, TagKind::String);
    return value == nullptr ? nullptr : &std::get<std::string>(value->value);
}

std::expected<std::array<double, 3>, std::string> double_triple(const NbtValue* list) {
    if (list == nullptr) return std::unexpected(std::string("has no position"));
    const NbtList* items = list->kind == TagKind::List ? &std::get<NbtList>(list->value) : nullptr;
    // The list must have exactly three items, whose declared element kind is Double or Float;
    // anything else, including a non-List value, gets the same message.
    if (items == nullptr || items->items.size() != 3 ||
        (items->element_kind != TagKind::Double && items->element_kind != TagKind::Float)) {
        return std::unexpected(std::string("position is not a List of 3 Doubles"));
    }
    std::array<double, 3> position{};
    for (std::size_t axis = 0; axis < 3; ++axis)
        position[axis] = std::get<double>(items->items[axis].value);
    return position;
}

std::expected<BlockPosition, std::string> position_in(const std::array<std::int64_t, 3>& xyz,
                                                      const std::optional<Boundary>& box) {
    // One message serves both refusals, a missing box and a position that is outside it.
    const auto outside = [&] {
        return std::unexpected("position " + std::to_string(xyz[0]) + ", " +
                               std::to_string(xyz[1]) + ", " + std::to_string(xyz[2]) +
                               " is outside the box");
    };
    // Checked before the narrowing cast, which would otherwise wrap: x = 2147483648 fails here and
    // is reported as outside instead of becoming a negative coordinate.
    const auto fits = [](std::int64_t value) { return value >= INT32_MIN && value <= INT32_MAX; };
    // With no box, every position is outside.
    if (!box || !std::ranges::all_of(xyz, fits)) return outside();
    const BlockPosition position{static_cast<std::int32_t>(xyz[0]),
                                 static_cast<std::int32_t>(xyz[1]),
                                 static_cast<std::int32_t>(xyz[2])};
    if (!box->contains(position)) return outside();
    return position;
}

std::string element_name(std::string_view what, std::size_t index) {
    return std::string(what) + " " + std::to_string(index);
}

// The entry stays in the compound under its name, holding a moved-from value; later finds of this
// name still succeed.
std::optional<NbtValue> moved_out(NbtCompound& compound, std::string_view name) {
    NbtValue* value = compound.find(name);
    if (value == nullptr) return std::nullopt;
    return std::move(*value);
}

std::expected<std::string, std::string> id_entry(const NbtCompound& element,
                                                 std::string_view name) {
    // An id entry of another kind is reported as missing.
    const std::string* id = string_entry(element, name);
    if (id == nullptr) return std::unexpected("has no '" + std::string(name) + "' String");
    return *id;
}

// This stops at the first bad element. The elements before it have already been moved out of the
// list, which is why a failure cannot be retried from the kept list.
std::expected<std::vector<Entity>, std::string> entities_of(
    std::optional<NbtValue>& list, std::string_view what, std::string_view position,
    std::string_view id, const std::array<std::int32_t, 3>& origin) {
    const auto elements = compounds_of(kept_list(list), what);
    if (!elements) return std::unexpected(elements.error());
    std::vector<Entity> result;
    result.reserve(elements->size());
    for (std::size_t i = 0; i < elements->size(); ++i) {
        // compounds_of has already checked that a non-empty list declares Compound elements.
        NbtCompound& element = (*elements)[i].compound();
        const auto fail = [&](const std::string& why) {
            // Errors name the element "entity i" whatever `what` says; `what` appears only in
            // compounds_of's errors.
            return std::unexpected(element_name("entity", i) + ": " + why);
        };
        const auto stored = double_triple(element.find(position));
        if (!stored) return fail(stored.error());
        auto name = id_entry(element, id);
        if (!name) return fail(name.error());
        // The origin is subtracted axis by axis in double. For example, a stored x of 105.5 with
        // an origin x of 100 gives 5.5. The default origin of zeros leaves positions as stored.
        const std::array<double, 3> placed = {(*stored)[0] - origin[0], (*stored)[1] - origin[1],
                                              (*stored)[2] - origin[2]};
        // The entity's data is the element without its position and id entries.
        result.push_back({placed, std::move(*name), without(std::move(element), {position, id})});
    }
    return result;
}

}  // namespace qubra
