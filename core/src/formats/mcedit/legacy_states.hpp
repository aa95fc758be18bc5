#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "common/block_state.hpp"
#include "formats/mcedit/legacy_block_table.hpp"
#include "nbt/nbt_value.hpp"

namespace qubra {

// A legacy key: a file's numeric block id (up to 16 bits) times 16 plus the data value.
inline constexpr std::uint32_t kLegacyKeyBits = 20;

// How a key became a state.
enum class LegacyMatch : std::uint8_t {
    Exact,     // the table lists the id with this data value
    Fallback,  // the table lists the id with data 0 only
    Named,     // the file's name table names a block the game's table does not know
    Unknown,   // minecraft:legacy_block[data=D,id=N]
};

// The states of one file's numeric ids: the game's 1.12 numbering, overridden for the ids
// the file's own name table ("SchematicaMapping" or "BlockIDs") names. A name of the game
// ("minecraft:wool") takes the game's id for that name; any other name becomes that name
// with the data value as its one property ("mod:block[data=3]"); an id known to neither
// becomes "minecraft:legacy_block[data=D,id=N]", so that nothing turns into air.
class LegacyStates {
  public:
    LegacyStates();
    // The name table of the schematic compound, when it has one; "MCEdit: ..." for a bad one.
    static std::expected<LegacyStates, std::string> of_schematic(const NbtCompound& schematic);

    // The key of the game's table this key stands for; 0 (air) when none.
    std::uint32_t game_key(std::uint32_t key) const {
        const std::uint32_t id = key >> 4;
        if (id >= game_id_.size()) return 0;
        const std::uint32_t game_id = game_id_[id];
        return game_id == kNotGame ? 0 : game_id << 4 | (key & 15);
    }
    // The traits (LegacyKind and the cube bits) of the game's block a key stands for.
    std::uint8_t traits(std::uint32_t key) const {
        return legacy_data::traits_of_key()[game_key(key)];
    }

    // The state of a key, with how it was found.
    std::pair<BlockStateRef, LegacyMatch> state_of(std::uint32_t key) const;

  private:
    static constexpr std::uint16_t kNotGame = 0xffff;
    std::expected<void, std::string> name(std::int64_t id, std::string name);

    // Per file id: the game's id it stands for, or kNotGame (also past the end).
    std::vector<std::uint16_t> game_id_;
    // Per file id: the file's own name of a block the game does not know, or empty.
    std::vector<std::string> foreign_name_;
};

// The state the game's table gives a key of the game's numbering (id below 256), with every
// property filled; nullptr where the table has no entry.
const BlockStateRef* game_state(std::uint32_t game_key);

// The game's 1.12 id of a name ("minecraft:wool" or "wool"); -1 for none.
int game_id_of_name(std::string_view name);

}  // namespace qubra
