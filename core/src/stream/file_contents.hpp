#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/block_position.hpp"
#include "common/block_state.hpp"
#include "nbt/nbt_value.hpp"

namespace qubra {

// What a schematic holds beside its block states. Positions are in the reader's coordinates,
// the ones its blocks have, so that a chest's block entity sits on the chest block.

// A block entity: the chest's items, the sign's text. `data` is its own compound without the
// entries that held its position and id (Sponge 3's `Data` compound as it is).
struct BlockEntity {
    BlockPosition position;
    std::string id;
    NbtCompound data;
};

// An entity: an armour stand, an item frame. `data` is its own compound without the entries
// that held its position and id (Sponge 3's `Data` compound as it is).
struct Entity {
    std::array<double, 3> position{};
    std::string id;
    NbtCompound data;
};

// A list made once and shared with whoever asks for it again, so that asking copies nothing.
template <typename T>
using SharedList = std::shared_ptr<const std::vector<T>>;

// A Litematica region as stored: its size may be negative on any axis.
struct RegionInfo {
    std::string name;
    std::array<std::int32_t, 3> position{};
    std::array<std::int32_t, 3> size{};
};

// The same fields for every format; a field the file does not state stays empty.
struct SchematicMetadata {
    std::optional<std::int64_t> version;       // the format's own version number
    std::optional<std::int64_t> data_version;  // the game's DataVersion
    std::optional<std::string> name;
    std::optional<std::string> author;
    std::optional<std::string> description;
    // Milliseconds since the Unix epoch, UTC, as Sponge and Litematica store them.
    std::optional<std::int64_t> created;
    std::optional<std::int64_t> modified;
    // Where the box's minimum corner lies in the world.
    std::optional<std::array<std::int32_t, 3>> offset;
    std::vector<RegionInfo> regions;       // Litematica
    std::optional<std::int64_t> palettes;  // structure files with a `palettes` list
    // Every other root entry (and Sponge's `Metadata` entries not mapped above), so that
    // nothing the file holds is dropped.
    NbtCompound extra;
};

// A palette entry as a file stores it, where a state's text does not tell all of it (Bedrock's
// `states` keep their tag types, and each entry its `version`): the state the blocks carry and
// the entry's compound, so that a writer of the same format can store it again.
struct StoredState {
    BlockStateRef state;
    NbtCompound entry;
};

// The other palettes of a structure with variants (other woods, say), each giving the state
// of the palette numbers the blocks carry, as the first palette does.
using VariantPalettes = std::vector<std::map<std::int32_t, BlockStateRef>>;

// Biomes over the box: `indices` into `palette` (the biome names that occur, sorted), one per
// position of the box in x, y, z order with x slowest; all empty where a format has none.
struct Biomes {
    std::vector<std::string> palette;
    std::vector<std::uint32_t> indices;
};

}  // namespace qubra
