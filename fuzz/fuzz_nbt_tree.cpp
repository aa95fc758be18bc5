#include "drive.hpp"
#include "nbt/nbt_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto document = qubra::read_nbt_document(qubra::fuzz::source_of(data, size));
    static_cast<void>(document);
    return 0;
}
