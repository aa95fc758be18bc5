#include "io/byte_source.hpp"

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

}  // namespace qubra
