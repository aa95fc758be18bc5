#include "drive.hpp"
#include "nbt/nbt_event_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qubra::NbtEventParser parser(qubra::fuzz::source_of(data, size));
    qubra::NbtEvent event;
    std::size_t events = 0;
    while (parser.next(event)) {
        // Every event consumes at least one byte, so the count is bounded by the input.
        qubra::fuzz::require(++events <= size + 1);
    }
    return 0;
}
