/*
 * Buffers a ByteSource in 8 KiB read-ahead blocks and serves decoders single bytes, exact-length
 * reads and skips from it. refill replaces the buffer only once begin_ has caught up with end_,
 * first adding the old end_ to consumed_before_buffer_, so offset() stays the count of bytes
 * consumed. A read of at least a buffer's size that starts with the buffer empty skips the copy
 * and goes from the source straight into the caller's memory. Running out of input where bytes are
 * required gives unexpected_end; a source error becomes source_failure.
 */
#include "io/byte_reader.hpp"

#include <algorithm>
#include <span>

namespace qubra {

namespace {
// The buffer's size, and so the most one refill asks of the source.
constexpr std::size_t kReadAhead = 8192;
// Room taken for a declared length at once. Growing a large array step by step copies it and
// touches fresh memory again at every step; past this, a length the input may not back grows
// as the bytes arrive.
constexpr std::size_t kReserveAtOnce = std::size_t{256} << 20;
}  // namespace

ByteReader::ByteReader(std::unique_ptr<ByteSource> source)
    : source_(std::move(source)), buffer_(kReadAhead) {}

// Callers only refill once every buffered byte is consumed, so the old end_ is all consumed: two
// full refills leave consumed_before_buffer_ at 8192 and offset() at 8192 + begin_.
std::expected<bool, ReadError> ByteReader::refill() {
    auto count = source_->read(buffer_);
    if (!count) return std::unexpected(ReadError::source_failure(std::move(count.error())));
    consumed_before_buffer_ += end_;
    begin_ = 0;
    // The min keeps end_ within the buffer even if the source reports more bytes than it was given
    // room for.
    end_ = std::min(*count, buffer_.size());
    return end_ > 0;
}

std::expected<std::optional<std::uint8_t>, ReadError> ByteReader::refill_and_next() {
    const auto filled = refill();
    if (!filled) return std::unexpected(filled.error());
    if (!*filled) return std::nullopt;
    return buffer_[begin_++];
}

template <typename Container>
std::expected<void, ReadError> ByteReader::read_exact_append(std::size_t count, Container& out) {
    // The reservation is capped, so a declared count of 4 GiB reserves 256 MiB up front and grows
    // further only as real bytes arrive.
    out.reserve(out.size() + std::min(count, kReserveAtOnce));
    while (count > 0) {
        if (begin_ == end_) {
            const auto filled = refill();
            if (!filled) return std::unexpected(filled.error());
            if (!*filled) return std::unexpected(ReadError::unexpected_end());
        }
        const std::size_t take = std::min(count, end_ - begin_);
        out.insert(out.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(begin_),
                   buffer_.begin() + static_cast<std::ptrdiff_t>(begin_ + take));
        begin_ += take;
        count -= take;
    }
    return {};
}

std::expected<void, ReadError> ByteReader::read_exact(std::span<std::uint8_t> out) {
    while (!out.empty()) {
        // Smaller reads go through the buffer, so the bytes read ahead with them stay buffered for
        // the next calls.
        if (begin_ == end_ && out.size() >= buffer_.size()) {
            auto count = source_->read(out);
            if (!count) return std::unexpected(ReadError::source_failure(std::move(count.error())));
            if (*count == 0) return std::unexpected(ReadError::unexpected_end());
            // The buffer is empty here, so its end_ counts as consumed along with the bytes that
            // went directly into out; both indexes then restart at zero.
            consumed_before_buffer_ += end_ + *count;
            begin_ = end_ = 0;
            // The min keeps subspan in range if the source reports more than out's size.
            out = out.subspan(std::min(*count, out.size()));
            continue;
        }
        if (begin_ == end_) {
            const auto filled = refill();
            if (!filled) return std::unexpected(filled.error());
            if (!*filled) return std::unexpected(ReadError::unexpected_end());
        }
        const std::size_t take = std::min(out.size(), end_ - begin_);
        std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_), take, out.begin());
        begin_ += take;
        out = out.subspan(take);
    }
    return {};
}

std::expected<void, ReadError> ByteReader::skip(std::uint64_t count) {
    while (count > 0) {
        if (begin_ == end_) {
            const auto filled = refill();
            if (!filled) return std::unexpected(filled.error());
            if (!*filled) return std::unexpected(ReadError::unexpected_end());
        }
        // The min keeps take within the buffered bytes, so narrowing the 64-bit count to size_t
        // loses nothing.
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, end_ - begin_));
        begin_ += take;
        count -= take;
    }
    return {};
}

std::expected<void, ReadError> ByteReader::skip_to_end() {
    while (true) {
        // Marking the buffered bytes consumed before each refill lets refill add them to the
        // offset; the end of input is success here, not an error.
        begin_ = end_;
        const auto filled = refill();
        if (!filled) return std::unexpected(filled.error());
        if (!*filled) return {};
    }
}

std::expected<void, ReadError> ByteReader::read_exact_into(std::size_t count, std::string& out) {
    return read_exact_append(count, out);
}

// Large arrays are read straight into their room, without a copy through the buffer: a step
// at a time, so that a length the input does not back touches little memory before it fails.
std::expected<void, ReadError> ByteReader::read_exact_into(std::size_t count,
                                                           std::vector<std::uint8_t>& out) {
    // Example: 3.5 MiB is read as steps of 1, 1, 1 and 0.5 MiB; each step resizes out and
    // read_exact fills the new room, directly from the source once the buffer is empty.
    constexpr std::size_t kStep = std::size_t{1} << 20;
    // Under one step the copy through the buffer costs little.
    if (count < kStep) return read_exact_append(count, out);
    out.reserve(out.size() + std::min(count, kReserveAtOnce));
    while (count > 0) {
        const std::size_t step = std::min(count, kStep);
        const std::size_t at = out.size();
        out.resize(at + step);
        if (auto read = read_exact(std::span(out).subspan(at)); !read) return read;
        count -= step;
    }
    return {};
}

}  // namespace qubra
