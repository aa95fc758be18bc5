#pragma once

#include <memory>

#include "io/byte_source.hpp"
#include "stream/schematic_input_stream.hpp"

namespace qubra {

// A reader of one format over the decompressed bytes of a schematic; it owns the source.
std::unique_ptr<SchematicInputStream> new_qbr_stream(std::unique_ptr<ByteSource> source);
std::unique_ptr<SchematicInputStream> new_sponge_stream(std::unique_ptr<ByteSource> source);
std::unique_ptr<SchematicInputStream> new_structure_stream(std::unique_ptr<ByteSource> source);
// Detects the format: runs the Sponge, structure and QBR readers side by side over the same
// bytes and forwards to the one that does not fail.
std::unique_ptr<SchematicInputStream> new_detecting_stream(std::unique_ptr<ByteSource> source);

}  // namespace qubra
