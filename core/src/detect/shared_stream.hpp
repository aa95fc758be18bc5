#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/byte_source.hpp"

namespace qubra {

class VirtualReader;

// A source whose bytes are kept while they are read, so that the input can be read once more
// from its first byte; the record costs what was read so far, and nothing once forgotten.
class RecordedInput {
  public:
    explicit RecordedInput(std::unique_ptr<ByteSource> source);

    // The first reading of the input, recorded.
    std::unique_ptr<ByteSource> reader();
    // Stops recording and frees the record.
    void forget();
    // The input again from its first byte: the record, then the rest of the source. The first
    // reading must be gone by then; recording stops.
    std::unique_ptr<ByteSource> replay();

  private:
    struct State {
        std::unique_ptr<ByteSource> source;
        std::vector<std::uint8_t> record;
        bool recording = true;
    };
    class Recorder;
    class Replay;
    std::shared_ptr<State> state_;
};

// One input read once and served to several readers, each through its own cursor. Bytes
// that every live cursor has passed are released; a dropped reader stops holding them back.
class SharedStream {
  public:
    explicit SharedStream(std::unique_ptr<ByteSource> source);

    // A new reader positioned at the first byte of the input.
    static VirtualReader fork(const std::shared_ptr<SharedStream>& stream);
    // Bytes held right now (for tests and measurements).
    std::size_t buffered_bytes() const { return buffer_.size(); }
    // The first failure of the source itself, whichever cursor met it.
    const std::optional<std::string>& source_error() const { return source_error_; }

  private:
    friend class VirtualReader;

    std::expected<std::size_t, std::string> read_at(std::size_t& cursor,
                                                    std::span<std::uint8_t> destination);
    std::expected<std::size_t, std::string> read_source(std::span<std::uint8_t> destination);
    bool sole_cursor(const std::size_t& cursor);
    void release();

    std::unique_ptr<ByteSource> source_;
    std::vector<std::uint8_t> buffer_;
    std::vector<std::weak_ptr<std::size_t>> cursors_;
    bool source_exhausted_ = false;
    std::optional<std::string> source_error_;
};

// A cursor into a shared stream; it owns a share of the stream, the stream only watches it.
class VirtualReader final : public ByteSource {
  public:
    VirtualReader(std::shared_ptr<SharedStream> stream, std::shared_ptr<std::size_t> cursor)
        : stream_(std::move(stream)), cursor_(std::move(cursor)) {}

    std::expected<std::size_t, std::string> read(std::span<std::uint8_t> destination) override {
        return stream_->read_at(*cursor_, destination);
    }

  private:
    std::shared_ptr<SharedStream> stream_;
    std::shared_ptr<std::size_t> cursor_;
};

}  // namespace qubra
