#include "drive.hpp"
#include "stream/qbr_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qubra::QBRSchematicInputStream stream(qubra::fuzz::source_of(data, size));
    qubra::fuzz::drive(stream);
    return 0;
}
