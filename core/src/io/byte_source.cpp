/*
 * Reads a source to its end through an 8 KiB scratch array, discarding the bytes and returning the
 * first read error.
 */
#include "io/byte_source.hpp"

#include <array>

namespace qubra {

std::expected<void, std::string> drain(ByteSource& source) {
    std::array<std::uint8_t, 8192> scratch;
    while (true) {
        const auto count = source.read(scratch);
        if (!count) return std::unexpected(count.error());
        if (*count == 0) return {};
    }
}

}  // namespace qubra
