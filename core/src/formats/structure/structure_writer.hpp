#pragma once

#include "formats/format_writer.hpp"

namespace qubra {

WriteResult write_structure(const SchematicContents& contents, const WriteOptions& options);

}  // namespace qubra
