#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "io/byte_source.hpp"
#include "io/read_error.hpp"

namespace qubra {

// The decoders' view of a byte source: single bytes without a virtual call each. It asks
// the source for more only when every byte it holds has been consumed, so a failure of the
// source surfaces exactly where a byte-at-a-time reader would meet it.
class ByteReader {
  public:
    explicit ByteReader(std::unique_ptr<ByteSource> source);

    // The next byte; nothing at the end of the input.
    std::expected<std::optional<std::uint8_t>, ReadError> next_byte() {
        if (begin_ < end_) return buffer_[begin_++];
        return refill_and_next();
    }
    // The next byte; the end of the input is an error.
    std::expected<std::uint8_t, ReadError> read_u8() {
        if (begin_ < end_) return buffer_[begin_++];
        auto byte = refill_and_next();
        if (!byte) return std::unexpected(std::move(byte.error()));
        if (!*byte) return std::unexpected(ReadError::unexpected_end());
        return **byte;
    }
    // The next `count` bytes, consumed, when the buffer already holds them all; otherwise
    // nullptr and nothing consumed. Lets decoders read fields whole on the common path.
    const std::uint8_t* take_buffered(std::size_t count) {
        if (end_ - begin_ < count) return nullptr;
        const std::uint8_t* bytes = buffer_.data() + begin_;
        begin_ += count;
        return bytes;
    }
    // The bytes already read ahead and not yet consumed.
    std::span<const std::uint8_t> buffered() const {
        return {buffer_.data() + begin_, end_ - begin_};
    }
    // Appends exactly `count` bytes to `out`, growing it only as bytes arrive.
    std::expected<void, ReadError> read_exact_into(std::size_t count, std::string& out);
    std::expected<void, ReadError> read_exact_into(std::size_t count,
                                                   std::vector<std::uint8_t>& out);
    // Fills `out` exactly; a large read goes from the source straight into it.
    std::expected<void, ReadError> read_exact(std::span<std::uint8_t> out);
    // Consumes exactly `count` bytes without keeping them.
    std::expected<void, ReadError> skip(std::uint64_t count);
    // Consumes every byte up to the end of the input without keeping them.
    std::expected<void, ReadError> skip_to_end();
    // Number of bytes consumed so far.
    std::uint64_t offset() const { return consumed_before_buffer_ + begin_; }

  private:
    std::expected<std::optional<std::uint8_t>, ReadError> refill_and_next();
    // Whether any bytes came; a failing source is a SourceFailure.
    std::expected<bool, ReadError> refill();
    template <typename Container>
    std::expected<void, ReadError> read_exact_append(std::size_t count, Container& out);

    std::unique_ptr<ByteSource> source_;
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t consumed_before_buffer_ = 0;
};

}  // namespace qubra
