#pragma once

#include "formats/format_writer.hpp"

namespace qubra {

// Writes the game's structure file: DataVersion, size, one palette (every kind of air as one
// "minecraft:air" entry), a block entry for every position of the box relative to its minimum
// corner (air included, as the game writes it), block entities inside their block's entry,
// and entities with "pos", "blockPos" and "nbt". The author (1.12's files name one) and a
// structure file's other root entries are written back; what the format has no place for is
// named among the losses. Fails before writing when a block entity lies outside the box or a
// size does not fit in an Int.
WriteResult write_structure(const SchematicContents& contents, const WriteOptions& options);

}  // namespace qubra
