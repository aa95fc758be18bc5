/*
 * Serves reads from one buffer, refilled with a single whole-buffer inner read only when it is
 * empty. A read returns at most what is buffered, so fewer bytes than asked is normal. Zero from
 * the inner source passes through as zero.
 */
#include "io/buffered_source.hpp"

#include <algorithm>
#include <cstring>

namespace qubra {

std::expected<std::size_t, std::string> BufferedSource::read(std::span<std::uint8_t> destination) {
    if (destination.empty()) return 0;
    // Large reads bypass the buffer only when it is empty, so buffered bytes are never skipped.
    if (begin_ == end_ && large_reads_ == LargeReads::Direct &&
        destination.size() >= buffer_.size())
        return inner_->read(destination);
    if (begin_ == end_) {
        const auto count = inner_->read(buffer_);
        if (!count) return std::unexpected(count.error());
        begin_ = 0;
        // The count is capped at the buffer's size to guard against an inner source claiming more
        // than fits.
        end_ = std::min(*count, buffer_.size());
    }
    const std::size_t count = std::min(destination.size(), end_ - begin_);
    std::memcpy(destination.data(), buffer_.data() + begin_, count);
    begin_ += count;
    return count;
}

}  // namespace qubra
