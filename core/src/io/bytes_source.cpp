#include "io/bytes_source.hpp"

#include <algorithm>
#include <cstring>

namespace qubra {

std::expected<std::size_t, std::string> BytesSource::read(std::span<std::uint8_t> destination) {
    const std::size_t count = std::min(destination.size(), bytes_.size() - offset_);
    if (count > 0) std::memcpy(destination.data(), bytes_.data() + offset_, count);
    offset_ += count;
    return count;
}

}  // namespace qubra
