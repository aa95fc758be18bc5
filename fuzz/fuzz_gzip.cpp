// The gzip stage in front of the QBR reader, as the module builds it.
#include "drive.hpp"
#include "stream/formats.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qubra;
    fuzz::drive(*open_schematic(fuzz::source_of(data, size), "QBR").value());
    return 0;
}
