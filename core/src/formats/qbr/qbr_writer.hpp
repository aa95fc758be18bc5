#pragma once

#include "formats/format_writer.hpp"

namespace qubra {

// Writes qubra's QBR format (see docs/qbr-format.md): the box walked in YZX order, the grid's
// own, each state the grid holds defined once up front, then single blocks and runs. Air
// positions inside the walk are runs of one "minecraft:air" definition; those after the last
// block are left out. Block entities, entities, biomes and metadata have no place in the
// format and are reported as losses.
WriteResult write_qbr(const SchematicContents& contents, const WriteOptions& options);

}  // namespace qubra
