#include "formats/qbr/qbr_writer.hpp"

namespace qubra {

WriteResult write_qbr(const SchematicContents&, const WriteOptions&) {
    return std::unexpected(std::string("QBR: writing is not supported"));
}

}  // namespace qubra
