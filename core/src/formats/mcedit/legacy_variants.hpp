#pragma once

#include <cstdint>

#include "common/block_state.hpp"
#include "formats/mcedit/legacy_block_table.hpp"

namespace qubra {

// What the variants of the neighbour pass mean, apart from the pass that finds them, so that
// the numbering can name a variant's state without knowing the rules.

// The 1.12 id of double plants, whose upper half takes its kind from the lower one.
inline constexpr std::uint32_t kDoublePlantId = 175;

// Whether the pass may change the state of a block of this kind (others only serve as
// neighbours).
bool has_legacy_rule(LegacyKind kind);

// The state of the game's key `game_key` (table state `base`) with a variant of the pass.
BlockStateRef derived_state(const BlockState& base, std::uint32_t game_key, std::uint32_t variant);

}  // namespace qubra
