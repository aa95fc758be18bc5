#pragma once

#include "formats/format_writer.hpp"

namespace qubra {

WriteResult write_sponge(const SchematicContents& contents, const WriteOptions& options);

}  // namespace qubra
