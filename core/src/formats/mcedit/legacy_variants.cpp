/*
 * Builds the block state that a variant of the neighbour pass stands for, starting from the game
 * table's state for the base key. derived_state picks a rule by the LegacyKind in the key's
 * traits. The helpers copy the base's properties and overwrite only those present, so a rule never
 * adds a property the block lacks. Connection kinds read the variant as a bit set of sides and
 * stairs and chests as an index into a name list, while walls, doors, double plants and tile
 * entity kinds take one less than the variant. A kind without a case returns an unchanged copy of
 * the base.
 */
#include "formats/mcedit/legacy_variants.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <utility>

#include "formats/mcedit/legacy_states.hpp"

namespace qubra {

namespace {

using legacy_data::kKindMask;

// Property values in the order the variants count them; directions north, east, south, west.
constexpr std::array<std::string_view, 4> kDirNames = {"north", "east", "south", "west"};
constexpr std::array<std::string_view, 16> kColours = {
    "white",      "orange", "magenta", "light_blue", "yellow", "lime",  "pink", "gray",
    "light_gray", "cyan",   "purple",  "blue",       "brown",  "green", "red",  "black"};
constexpr std::array<std::string_view, 6> kFloorSkulls = {"skeleton_skull", "wither_skeleton_skull",
                                                          "zombie_head",    "player_head",
                                                          "creeper_head",   "dragon_head"};
constexpr std::array<std::string_view, 6> kWallSkulls = {
    "skeleton_wall_skull", "wither_skeleton_wall_skull", "zombie_wall_head",
    "player_wall_head",    "creeper_wall_head",          "dragon_wall_head"};
constexpr std::array<std::string_view, 5> kStairShapes = {"straight", "inner_left", "inner_right",
                                                          "outer_left", "outer_right"};
constexpr std::array<std::string_view, 3> kChestTypes = {"single", "left", "right"};
constexpr std::array<std::string_view, 3> kWireSides = {"none", "side", "up"};

// The state with some properties set to new values; properties it lacks stay absent.
BlockStateRef with_values(
    const BlockState& base,
    std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
    Properties properties = base.properties();
    for (auto& [key, value] : properties) {
        for (const auto& [name, replacement] : values) {
            if (key == name) value = replacement;
        }
    }
    return BlockState::create(base.name(), std::move(properties));
}

BlockStateRef renamed(const BlockState& base, std::string_view name) {
    return BlockState::create("minecraft:" + std::string(name), base.properties());
}

// Bits 1, 2, 4 and 8 are north, east, south and west, 16 is up and 32 is down; for example bits 5
// set north and south true and east and west false.
BlockStateRef with_sides(const BlockState& base, std::uint32_t bits) {
    Properties properties = base.properties();
    for (auto& [key, value] : properties) {
        for (std::uint32_t d = 0; d < kDirNames.size(); ++d) {
            if (key == kDirNames[d]) value = (bits >> d & 1) != 0 ? "true" : "false";
        }
        if (key == "up") value = (bits & 16) != 0 ? "true" : "false";
        if (key == "down") value = (bits & 32) != 0 ? "true" : "false";
    }
    return BlockState::create(base.name(), std::move(properties));
}

// Two bits a side in the order north, east, south, west: 0 none, 1 side, 2 or 3 up. For example 9
// gives north side, east up, and south and west none.
BlockStateRef with_wire_sides(const BlockState& base, std::uint32_t bits) {
    Properties properties = base.properties();
    for (auto& [key, value] : properties) {
        for (std::uint32_t d = 0; d < kDirNames.size(); ++d) {
            if (key == kDirNames[d]) value = kWireSides[std::min(bits >> (2 * d) & 3, 2u)];
        }
    }
    return BlockState::create(base.name(), std::move(properties));
}

std::string_view value_of(const BlockState& state, std::string_view key) {
    for (const auto& [name, value] : state.properties()) {
        if (name == key) return value;
    }
    return {};
}

BlockStateRef door_half(const BlockState& base, std::uint32_t game_key, std::uint32_t other) {
    // The other half has the same id with its own data value; bit 8 of the game key marks the
    // upper half.
    const BlockStateRef* half = game_state((game_key & ~15u) | other);
    if (half == nullptr) return BlockState::create(base.name(), base.properties());
    const bool upper = (game_key & 8) != 0;
    // The lower half tells facing and whether it is open, the upper half hinge and power.
    if (upper) {
        return with_values(
            base, {{"facing", value_of(**half, "facing")}, {"open", value_of(**half, "open")}});
    }
    return with_values(
        base, {{"hinge", value_of(**half, "hinge")}, {"powered", value_of(**half, "powered")}});
}

BlockStateRef skull(const BlockState& base, std::uint32_t value) {
    // The low three bits give the skull type and the rest the floor rotation: value 43 gives type
    // 3 (player_head) and rotation 5. Wall skulls keep the base's properties and take no rotation.
    const std::uint32_t type = value & 7;
    if (base.name().find("wall") != std::string::npos) return renamed(base, kWallSkulls[type]);
    const std::string rotation = std::to_string(value >> 3);
    const BlockStateRef floor = renamed(base, kFloorSkulls[type]);
    return with_values(*floor, {{"rotation", rotation}});
}

}  // namespace

// Tile entity kinds such as beds, banners and skulls are not listed, so the numbering marks them
// as not ruled even though derived_state handles them.
bool has_legacy_rule(LegacyKind kind) {
    switch (kind) {
        case LegacyKind::Stairs:
        case LegacyKind::WoodFence:
        case LegacyKind::NetherFence:
        case LegacyKind::Pane:
        case LegacyKind::Wall:
        case LegacyKind::RedstoneWire:
        case LegacyKind::Tripwire:
        case LegacyKind::ChorusPlant:
        case LegacyKind::Chest:
        case LegacyKind::TrappedChest:
        case LegacyKind::Snowy:
        case LegacyKind::Door:
        case LegacyKind::DoublePlant:
            return true;
        default:
            return false;
    }
}
BlockStateRef derived_state(const BlockState& base, std::uint32_t game_key, std::uint32_t variant) {
    const auto kind = static_cast<LegacyKind>(legacy_data::traits_of_key()[game_key] & kKindMask);
    const std::uint32_t value = variant - 1;  // for the rules whose variant counts from 1
    switch (kind) {
        case LegacyKind::Stairs:
            // Variant 0 is straight, and anything above 4 reads as outer_right.
            return with_values(base, {{"shape", kStairShapes[std::min(variant, 4u)]}});
        case LegacyKind::WoodFence:
        case LegacyKind::NetherFence:
        case LegacyKind::Pane:
        case LegacyKind::Tripwire:
        case LegacyKind::ChorusPlant:
            return with_sides(base, variant);
        case LegacyKind::Wall:
            // Walls count their variants from 1, so the side bits are the variant minus one.
            return with_sides(base, value);
        case LegacyKind::RedstoneWire:
            return with_wire_sides(base, variant);
        case LegacyKind::Chest:
        case LegacyKind::TrappedChest:
            // Any variant above 2 reads as right.
            return with_values(base, {{"type", kChestTypes[std::min(variant, 2u)]}});
        case LegacyKind::Snowy:
            // Any variant of a snowy block means snowy is true.
            return with_values(base, {{"snowy", "true"}});
        case LegacyKind::Door:
            return door_half(base, game_key, value & 15);
        case LegacyKind::DoublePlant: {
            // The upper half copies the lower half's state, and with it its kind, then sets half
            // to upper; value 4 looks up game key 175 << 4 | 4 = 2804.
            const BlockStateRef* lower = game_state(kDoublePlantId << 4 | (value & 7));
            if (lower == nullptr) break;
            return with_values(**lower, {{"half", "upper"}});
        }
        case LegacyKind::Bed:
            // Only the low four bits pick the colour: value 14 gives minecraft:red_bed.
            return renamed(base, std::string(kColours[value & 15]) + "_bed");
        case LegacyKind::Banner:
            return renamed(base, std::string(kColours[value & 15]) + "_banner");
        case LegacyKind::WallBanner:
            return renamed(base, std::string(kColours[value & 15]) + "_wall_banner");
        case LegacyKind::Skull:
            return skull(base, value);
        case LegacyKind::FlowerPot: {
            const auto plants = legacy_data::potted_plants();
            // A pot content past the list falls through to the unchanged base state.
            if (value >= plants.size()) break;
            return BlockState::create("minecraft:potted_" + std::string(plants[value]), {});
        }
        case LegacyKind::NoteBlock:
            return with_values(base, {{"note", std::to_string(value)}});
        default:
            break;
    }
    return BlockState::create(base.name(), base.properties());
}

}  // namespace qubra
