#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace qubra {

// What 1.12 worked out from a block's neighbours or its tile entity rather than its data value,
// and the blocks those rules look at. Numbered as the generator numbers them.
enum class LegacyKind : std::uint8_t {
    None,
    Stairs,
    WoodFence,
    NetherFence,
    FenceGate,
    Pane,
    Wall,
    RedstoneWire,
    Repeater,
    Observer,
    PowerSource,
    Tripwire,
    TripwireHook,
    ChorusPlant,
    ChorusFlower,
    EndStone,
    Chest,
    TrappedChest,
    Snowy,
    Snow,
    Door,
    DoublePlant,
    Bed,
    Banner,
    WallBanner,
    Skull,
    FlowerPot,
    NoteBlock,
    Glass,
};

// Numeric block id (0 to 255) times 16 plus the data value (0 to 15).
inline constexpr std::uint32_t kLegacyKeys = 256 * 16;

// The table generated at build time from PrismarineJS minecraft-data (see NOTICE).
namespace legacy_data {

struct IdOfName {
    std::string_view name;  // the 1.12 name without "minecraft:"
    std::uint8_t id;
};

// Every state text the mapping names, with all properties, sorted by key.
std::span<const std::string_view> texts();
// Per key: the index of its text plus one, or 0 where the mapping has no entry. Data 0 of an
// id the mapping lists without it holds the block's default state.
std::span<const std::uint16_t, kLegacyKeys> text_of_key();
// Per key: its LegacyKind in the low six bits, kFullCube and kExcepted above them.
std::span<const std::uint8_t, kLegacyKeys> traits_of_key();
// The 1.12 ids by name, sorted by name.
std::span<const IdOfName> ids_by_name();
// The plants a pot holds in 1.13 ("poppy" for "minecraft:potted_poppy"), sorted.
std::span<const std::string_view> potted_plants();

inline constexpr std::uint8_t kKindMask = 0x3f;
// A full cube: its faces are the solid ones fences, panes and walls attach to.
inline constexpr std::uint8_t kFullCube = 0x40;
// A full cube that fences and walls still do not attach to (glass, leaves, pumpkins, ...).
inline constexpr std::uint8_t kExcepted = 0x80;

}  // namespace legacy_data

}  // namespace qubra
