/*
 * Parses one region compound of a Litematica document into a LitematicaRegion, in a fixed order:
 * the Position and Size vectors, the box they make, the palette entries as block states, and
 * finally the BlockStates long array's length against the box's volume at the palette's bit width.
 * Each step returns its own message on failure, and the first failure ends the parse with that
 * message alone.
 */
#include "formats/litematica/litematica_region.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "formats/litematica/packed_indices.hpp"

namespace qubra {

namespace {

// Wraps a message as the failure of any std::expected result, so every step below can return it
// directly.
std::unexpected<std::string> error(std::string message) {
    return std::unexpected(std::move(message));
}

// A compound of three Ints x, y and z.
std::expected<std::array<std::int64_t, 3>, std::string> vector_of(const NbtCompound& region,
                                                                  std::string_view name) {
    // A missing or non-Compound tag leaves value null, which fails on the first axis with the same
    // message as a missing component.
    const NbtValue* value = region.find(name, TagKind::Compound);
    std::array<std::int64_t, 3> components{};
    const char* axes[3] = {"x", "y", "z"};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const NbtValue* component =
            value == nullptr ? nullptr : value->compound().find(axes[axis], TagKind::Int);
        if (component == nullptr)
            return error("Missing or invalid '" + std::string(name) + "' tag");
        components[axis] = component->integer();
    }
    return components;
}

std::string joined(const std::array<std::int64_t, 3>& values, std::string_view separator) {
    return std::to_string(values[0]) + std::string(separator) + std::to_string(values[1]) +
           std::string(separator) + std::to_string(values[2]);
}

// The box from a corner and a signed size: a negative size extends from the corner towards
// negative coordinates.
std::expected<Boundary, std::string> box_of(const std::array<std::int64_t, 3>& position,
                                            const std::array<std::int64_t, 3>& size) {
    // Each length is at most 2^31, so that a product checked at every step cannot wrap.
    std::uint64_t volume = 1;
    // Once the product passes kMaxPositions it stops growing and stays above the limit; a zero
    // length met before that sets it to 0 for good.
    for (const std::int64_t component : size) {
        if (volume <= kMaxPositions)
            volume *= static_cast<std::uint64_t>(component < 0 ? -component : component);
    }
    // A zero length on any axis skips the size limit, though the coordinate check below still runs
    // on the other axes.
    const bool empty = std::ranges::find(size, 0) != size.end();
    if (!empty && volume > kMaxPositions) {
        return error("Size " + joined(size, " x ") + " is more than 4294967295 positions");
    }
    std::array<std::int64_t, 3> min{};
    std::array<std::uint32_t, 3> extent{};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const std::int64_t length = size[axis] < 0 ? -size[axis] : size[axis];
        // Example: position 5 with size -3 gives min 3 and positions 3, 4 and 5; position 5 with
        // size 3 gives 5, 6 and 7.
        min[axis] = size[axis] < 0 ? position[axis] + size[axis] + 1 : position[axis];
        const std::int64_t max = min[axis] + length - 1;
        // Only non-empty axes are tested, but every axis is tested before the empty return, so an
        // empty box can still fail here.
        if (length > 0 && (min[axis] < INT32_MIN || max > INT32_MAX)) {
            return error("Size " + joined(size, " x ") + " at " + joined(position, ", ") +
                         " leaves 32-bit coordinates");
        }
        extent[axis] = static_cast<std::uint32_t>(length);
    }
    if (empty) return Boundary();
    return Boundary(static_cast<std::int32_t>(min[0]), static_cast<std::int32_t>(min[1]),
                    static_cast<std::int32_t>(min[2]), extent[0], extent[1], extent[2]);
}

// The Name text is parsed first; any properties it carries are merged with the Properties
// compound, whose values replace the text's for the same key.
std::expected<BlockStateRef, std::string> state_of(const NbtValue& entry) {
    if (entry.kind != TagKind::Compound) return error("Not a Compound");
    const NbtValue* name = entry.compound().find("Name", TagKind::String);
    if (name == nullptr) return error("No 'Name' String");
    auto parsed = BlockState::from_string(std::get<std::string>(name->value));
    if (!parsed) return error(std::move(parsed.error()));
    const NbtValue* properties = entry.compound().find("Properties");
    // With no properties on either side the parsed state is returned as it is, without being
    // rebuilt.
    if (properties == nullptr && (*parsed)->properties().empty()) return parsed;
    // std::map keeps keys sorted, so the rebuilt state lists its properties in key order whatever
    // order the file gave.
    std::map<std::string, std::string> sorted((*parsed)->properties().begin(),
                                              (*parsed)->properties().end());
    if (properties != nullptr) {
        if (properties->kind != TagKind::Compound) return error("'Properties' is not a Compound");
        const NbtCompound& pairs = properties->compound();
        for (std::size_t i = 0; i < pairs.names.size(); ++i) {
            if (pairs.values[i].kind != TagKind::String) {
                return error("Property '" + pairs.names[i] + "' is not a String");
            }
            sorted.insert_or_assign(pairs.names[i], std::get<std::string>(pairs.values[i].value));
        }
    }
    return BlockState::from_name_and_properties((*parsed)->name(), sorted);
}

// Palette index i maps to states[i], so the list's order is kept; the first bad entry fails the
// whole palette, its index in the message.
std::expected<std::vector<BlockStateRef>, std::string> palette_of(const NbtCompound& region) {
    const NbtValue* palette = region.find("BlockStatePalette", TagKind::List);
    if (palette == nullptr) return error("Missing or invalid 'BlockStatePalette' tag");
    const auto& entries = std::get<NbtList>(palette->value).items;
    if (entries.empty()) return error("'BlockStatePalette' is empty");
    std::vector<BlockStateRef> states;
    states.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto state = state_of(entries[i]);
        if (!state) return error("Palette entry " + std::to_string(i) + ": " + state.error());
        states.push_back(std::move(*state));
    }
    return states;
}

}  // namespace

unsigned LitematicaRegion::bits() const {
    return litematica_index_bits(palette.size());
}

std::expected<LitematicaRegion, std::string> parse_litematica_region(std::string_view name,
                                                                     const NbtValue& value) {
    if (value.kind != TagKind::Compound) return error("Not a Compound");
    const NbtCompound& region = value.compound();
    const auto position = vector_of(region, "Position");
    if (!position) return error(position.error());
    const auto size = vector_of(region, "Size");
    if (!size) return error(size.error());
    auto box = box_of(*position, *size);
    if (!box) return error(box.error());
    auto palette = palette_of(region);
    if (!palette) return error(palette.error());
    const NbtValue* states = region.find("BlockStates", TagKind::LongArray);
    if (states == nullptr) return error("Missing or invalid 'BlockStates' tag");
    // states becomes a span over the LongArray held in value, so that document must outlive the
    // returned region.
    LitematicaRegion parsed{std::string(name), *box, std::move(*palette),
                            std::get<std::vector<std::int64_t>>(states->value)};
    // Only a shortfall fails: more longs than needed are accepted.
    const std::uint64_t needed = PackedIndices::words_for(box->volume(), parsed.bits());
    if (parsed.states.size() < needed) {
        return error("'BlockStates' holds " + std::to_string(parsed.states.size()) +
                     " longs, the region needs " + std::to_string(needed));
    }
    return parsed;
}

}  // namespace qubra
