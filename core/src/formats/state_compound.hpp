#pragma once

#include <expected>
#include <string>

#include "common/block_state.hpp"
#include "nbt/nbt_writer.hpp"

namespace qubra {

// A state as the game's palettes hold it: a compound of its "Name" and, when it has any, a
// "Properties" compound of Strings. Writes the compound's entries and its end, no header.
std::expected<void, std::string> write_state_compound(NbtWriter& writer, const BlockState& state);

}  // namespace qubra
