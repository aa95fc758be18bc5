#include "formats/sponge/sponge_writer.hpp"

namespace qubra {

WriteResult write_sponge(const SchematicContents&, const WriteOptions&) {
    return std::unexpected(std::string("SPONGE: writing is not supported"));
}

}  // namespace qubra
