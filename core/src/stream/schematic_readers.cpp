/*
 * Factories that hand a byte source to one concrete reader and return it through the common input
 * stream interface.
 */
#include "stream/schematic_readers.hpp"

#include "stream/any_reader.hpp"
#include "stream/mojang_reader.hpp"
#include "stream/qbr_reader.hpp"
#include "stream/sponge_reader.hpp"

namespace qubra {

std::unique_ptr<SchematicInputStream> new_qbr_stream(std::unique_ptr<ByteSource> source) {
    return std::make_unique<QBRSchematicInputStream>(std::move(source));
}

std::unique_ptr<SchematicInputStream> new_sponge_stream(std::unique_ptr<ByteSource> source) {
    return std::make_unique<SpongeSchematicInputStream>(std::move(source));
}

std::unique_ptr<SchematicInputStream> new_structure_stream(std::unique_ptr<ByteSource> source) {
    return std::make_unique<MojangSchematicInputStream>(std::move(source));
}

// Detection is left entirely to AnySchematicInputStream::new_from_known, which receives ownership
// of the source.
std::unique_ptr<SchematicInputStream> new_detecting_stream(std::unique_ptr<ByteSource> source) {
    return AnySchematicInputStream::new_from_known(std::move(source));
}

}  // namespace qubra
