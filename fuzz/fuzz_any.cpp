/*
 * Feeds each fuzz input to AnySchematicInputStream::new_from_known, with a fresh stream per
 * drive_both_ways read.
 */
#include "drive.hpp"
#include "stream/any_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qubra::fuzz::drive_both_ways([&] {
        return qubra::AnySchematicInputStream::new_from_known(qubra::fuzz::source_of(data, size));
    });
    return 0;
}
