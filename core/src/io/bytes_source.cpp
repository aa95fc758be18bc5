/*
 * Serves bytes held by the source from a running offset_ that copy_next advances, so successive
 * reads return consecutive chunks and then 0 once the offset reaches the end.
 */
#include "io/bytes_source.hpp"

#include <algorithm>
#include <cstring>

namespace qubra {

namespace {

std::size_t copy_next(std::span<const std::uint8_t> bytes, std::size_t& offset,
                      std::span<std::uint8_t> destination) {
    // offset never passes bytes.size(), so the subtraction cannot wrap.
    const std::size_t count = std::min(destination.size(), bytes.size() - offset);
    // The guard avoids calling memcpy with a possibly null pointer when there is nothing to copy.
    if (count > 0) std::memcpy(destination.data(), bytes.data() + offset, count);
    offset += count;
    return count;
}

}  // namespace

std::expected<std::size_t, std::string> BytesSource::read(std::span<std::uint8_t> destination) {
    return copy_next(bytes_, offset_, destination);
}

std::expected<std::size_t, std::string> BytesViewSource::read(std::span<std::uint8_t> destination) {
    return copy_next(bytes_, offset_, destination);
}

}  // namespace qubra
