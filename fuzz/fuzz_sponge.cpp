/*
 * Fuzzer entry that hands drive_both_ways a factory building a SpongeSchematicInputStream over
 * each input's bytes.
 */
#include "drive.hpp"
#include "stream/sponge_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qubra::fuzz::drive_both_ways([&] {
        return std::make_unique<qubra::SpongeSchematicInputStream>(
            qubra::fuzz::source_of(data, size));
    });
    return 0;
}
