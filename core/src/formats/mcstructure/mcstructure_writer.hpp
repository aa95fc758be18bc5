#pragma once

#include "formats/format_writer.hpp"

namespace qubra {

// Writes a Bedrock structure file: uncompressed little-endian NBT holding `format_version`
// (1), `size`, the `structure` compound (two `block_indices` layers, z fastest, then y, then
// x; its `entities`; the default palette with its `block_palette` and `block_position_data`)
// and `structure_world_origin` (the metadata's offset, else 0, 0, 0), read back as written.
//
// Block states are written as the contents name them, no translation from the Java edition.
// A palette entry the source stored is written again as it was (its `states` keep their tag
// types, its `version` stays); any other state's properties become `states` by their text:
// "true" and "false" Bytes 1 and 0, decimal integers Ints, the rest Strings, with the
// version of 1.18.10's block states. Positions that held no block in the source
// (contents.no_block) are -1 and stored air is one "minecraft:air" entry; without that index
// air is stored air in the first layer and -1 in the second, which is all -1 when absent.
// Positions of block entities and entities are written in the world: relative to the box
// plus the origin. Fails before writing when the box holds more positions than an NBT list
// (2147483647) or a block entity lies outside it.
WriteResult write_mcstructure(const SchematicContents& contents, const WriteOptions& options);

}  // namespace qubra
