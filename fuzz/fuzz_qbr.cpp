/*
 * Feeds each fuzz input to the format registered as QBR, opening a fresh stream per
 * drive_both_ways read.
 */
#include "drive.hpp"
#include "formats/format_table.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qubra::fuzz::drive_both_ways(
        [&] { return qubra::find_format("QBR")->open(qubra::fuzz::source_of(data, size)); });
    return 0;
}
