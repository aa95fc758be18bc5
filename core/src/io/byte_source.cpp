#include "io/byte_source.hpp"

#include <array>

namespace qubra {

std::expected<void, std::string> read_exact(ByteSource& source,
                                            std::span<std::uint8_t> destination) {
    while (!destination.empty()) {
        const auto count = source.read(destination);
        if (!count) return std::unexpected(count.error());
        if (*count == 0) return std::unexpected(std::string(kUnexpectedEnd));
        destination = destination.subspan(*count);
    }
    return {};
}

std::expected<void, std::string> drain(ByteSource& source) {
    std::array<std::uint8_t, 8192> scratch;
    while (true) {
        const auto count = source.read(scratch);
        if (!count) return std::unexpected(count.error());
        if (*count == 0) return {};
    }
}

}  // namespace qubra
