#pragma once

#include "formats/format_writer.hpp"

namespace qubra {

// Writes a Sponge schematic as WorldEdit does, version 3 (the default) or 2 (options.version),
// laid out so that qubra's Sponge reader gives back the same blocks, block entities,
// entities, biomes and metadata. See sponge_metadata_out for where the metadata goes.
WriteResult write_sponge(const SchematicContents& contents, const WriteOptions& options);

}  // namespace qubra
