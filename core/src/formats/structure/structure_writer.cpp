#include "formats/structure/structure_writer.hpp"

namespace qubra {

WriteResult write_structure(const SchematicContents&, const WriteOptions&) {
    return std::unexpected(std::string("MOJANG: writing is not supported"));
}

}  // namespace qubra
