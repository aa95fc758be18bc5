#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/boundary.hpp"
#include "nbt/nbt_value.hpp"
#include "stream/file_contents.hpp"

namespace qubra {

// What the readers share to turn the block entity and entity lists they keep into
// BlockEntity and Entity values. Errors carry no format prefix; the readers add theirs.

// The compound without the entries of these names, the others moved out of it.
NbtCompound without(NbtCompound&& compound, std::initializer_list<std::string_view> names);

// The compounds of a kept list; none when the list is absent. `what` names it in errors.
std::expected<std::span<NbtValue>, std::string> compounds_of(NbtValue* list, std::string_view what);

// Moves the entry of this name out of the compound (leaving a hollow value behind); none when
// there is no such entry.
std::optional<NbtValue> moved_out(NbtCompound& compound, std::string_view name);

// The kept list, for compounds_of; nullptr when none was kept.
inline NbtValue* kept_list(std::optional<NbtValue>& list) {
    return list ? &*list : nullptr;
}

// One of a reader's lists of block entities or entities: made at the first request from what
// the reader kept (moved out of it, not copied) and shared from then on. A failure stays the
// answer, as the kept values it met are gone.
template <typename T>
class MadeOnce {
  public:
    template <typename Make>
    std::expected<SharedList<T>, std::string> get(Make make) {
        if (!made_) {
            auto list = make();
            if (list)
                made_ = std::make_shared<const std::vector<T>>(std::move(*list));
            else
                made_ = std::unexpected(std::move(list.error()));
        }
        return *made_;
    }

  private:
    std::optional<std::expected<SharedList<T>, std::string>> made_;
};

// A copy of a shared list, for the callers that take their own.
template <typename T>
std::expected<std::vector<T>, std::string> copied(
    const std::expected<SharedList<T>, std::string>& shared) {
    if (!shared) return std::unexpected(shared.error());
    return **shared;
}

// The element's id: its String entry of this name ("id"; Sponge writes "Id").
std::expected<std::string, std::string> id_entry(const NbtCompound& element,
                                                 std::string_view name = "id");

// The String entry of this name; nullptr when there is none of that kind.
const std::string* string_entry(const NbtCompound& compound, std::string_view name);

// A list of three Doubles (or Floats), as stored. NaN and infinities are kept: an entity's
// position indexes nothing here, and one broken entity should not hide the others.
std::expected<std::array<double, 3>, std::string> double_triple(const NbtValue* list);

// The entities of a kept list whose elements store their position as three Doubles (or
// Floats) named `position` and their id as a String named `id`; data is the element without
// both. `origin` is taken away from every position, for files that save world positions.
std::expected<std::vector<Entity>, std::string> entities_of(
    std::optional<NbtValue>& list, std::string_view what, std::string_view position,
    std::string_view id, const std::array<std::int32_t, 3>& origin = {});

// Three integers as a block position inside `box` (no box holds none).
std::expected<BlockPosition, std::string> position_in(const std::array<std::int64_t, 3>& xyz,
                                                      const std::optional<Boundary>& box);

// "block entity 3" / "entity 0": how errors name an element of a list.
std::string element_name(std::string_view what, std::size_t index);

}  // namespace qubra
