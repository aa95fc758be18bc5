#pragma once

#include "formats/format_writer.hpp"

namespace qubra {

// Writes a Litematica schematic, version 6 (the default) or 7, as one region over the whole
// box: its palette with air first, the indices packed as Litematica packs them, block
// entities, entities, empty tick lists, and the metadata Litematica states (the times default
// to now). Several regions of a file read arrive merged and are named among the losses, as is
// a world offset, which Litematica has no place for. With options.keep_regions the metadata's
// regions are written instead, each with the blocks inside it (see region_layout). A
// Litematica file's other root and Metadata entries are written back.
WriteResult write_litematica(const SchematicContents& contents, const WriteOptions& options);

}  // namespace qubra
