/*
 * Feeds each fuzz input to new_mcedit_stream, opening a fresh stream for every read
 * drive_both_ways compares.
 */
#include "drive.hpp"
#include "formats/mcedit/mcedit_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qubra::fuzz::drive_both_ways(
        [&] { return qubra::new_mcedit_stream(qubra::fuzz::source_of(data, size)); });
    return 0;
}
