/*
 * Serves reads from the prefix, from offset_ onward and never more than the destination holds,
 * until it is used up; every later read goes straight to the rest.
 */
#include "io/prefixed_source.hpp"

#include <algorithm>
#include <cstring>

namespace qubra {

std::expected<std::size_t, std::string> PrefixedSource::read(std::span<std::uint8_t> destination) {
    if (offset_ == prefix_.size()) return rest_->read(destination);
    const std::size_t count = std::min(destination.size(), prefix_.size() - offset_);
    if (count > 0) std::memcpy(destination.data(), prefix_.data() + offset_, count);
    offset_ += count;
    return count;
}

}  // namespace qubra
