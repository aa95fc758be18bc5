#include "drive.hpp"
#include "nbt/nbt_event_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qubra::NbtEventParser parser(qubra::fuzz::source_of(data, size));
    qubra::NbtEvent event;
    std::size_t events = 0;
    while (parser.next(event)) {
        // A list element compound starts without a byte of its own and a list ends without
        // one, but every such pair consumes at least one byte: at most two events per byte.
        qubra::fuzz::require(++events <= 2 * size + 2);
    }
    return 0;
}
