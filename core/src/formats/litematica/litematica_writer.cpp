#include "formats/litematica/litematica_writer.hpp"

namespace qubra {

WriteResult write_litematica(const SchematicContents&, const WriteOptions&) {
    return std::unexpected(std::string("LITEMATICA: writing is not supported"));
}

}  // namespace qubra
