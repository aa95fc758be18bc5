/*
 * Lets several readers share one byte source: RecordedInput keeps a copy of the raw bytes while
 * recording, so they can be replayed once, and SharedStream buffers the source for the cursors
 * forked from it. Each cursor is owned by its VirtualReader and held here only weakly, so
 * destroying a reader removes its cursor. read_at refills the buffer in pieces, then release trims
 * the prefix that every live cursor has passed; a sole cursor that has caught up reads the source
 * directly.
 */
#include "detect/shared_stream.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

#include "common/huge_pages.hpp"

namespace qubra {

namespace {
// Size of each refill while several cursors share the buffer.
constexpr std::size_t kRefillSize = 1024;
}

class RecordedInput::Recorder final : public ByteSource {
  public:
    explicit Recorder(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::expected<std::size_t, std::string> read(std::span<std::uint8_t> destination) override {
        auto count = state_->source->read(destination);
        // Only the bytes actually delivered are recorded; failed reads add nothing.
        if (count && state_->recording) {
            append_huge(state_->record, std::span<const std::uint8_t>(destination.first(*count)));
        }
        return count;
    }

  private:
    std::shared_ptr<State> state_;
};

class RecordedInput::Replay final : public ByteSource {
  public:
    Replay(std::shared_ptr<State> state, std::vector<std::uint8_t> record)
        : state_(std::move(state)), record_(std::move(record)) {}

    std::expected<std::size_t, std::string> read(std::span<std::uint8_t> destination) override {
        // After the record is served, reads go to the live source directly, past the Recorder, so
        // nothing more is recorded.
        if (offset_ == record_.size()) return state_->source->read(destination);
        const std::size_t count = std::min(destination.size(), record_.size() - offset_);
        std::memcpy(destination.data(), record_.data() + offset_, count);
        offset_ += count;
        // The record is freed once it has been served.
        if (offset_ == record_.size()) {
            record_ = {};
            offset_ = 0;
        }
        return count;
    }

  private:
    std::shared_ptr<State> state_;
    std::vector<std::uint8_t> record_;
    std::size_t offset_ = 0;
};

RecordedInput::RecordedInput(std::unique_ptr<ByteSource> source)
    : state_(std::make_shared<State>(State{std::move(source), {}, true})) {}

std::unique_ptr<ByteSource> RecordedInput::reader() {
    return std::make_unique<Recorder>(state_);
}

void RecordedInput::forget() {
    state_->recording = false;
    state_->record = {};
}

std::unique_ptr<ByteSource> RecordedInput::replay() {
    // The record moves into the Replay, so a second replay gets no recorded bytes.
    state_->recording = false;
    return std::make_unique<Replay>(state_, std::exchange(state_->record, {}));
}

SharedStream::SharedStream(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {
    buffer_.reserve(kRefillSize);
}

VirtualReader SharedStream::fork(const std::shared_ptr<SharedStream>& stream) {
    // A new cursor starts at the buffer's first byte, which is the source's first byte only while
    // nothing has been trimmed.
    auto cursor = std::make_shared<std::size_t>(0);
    stream->cursors_.push_back(cursor);
    return VirtualReader(stream, std::move(cursor));
}

std::expected<std::size_t, std::string> SharedStream::read_source(
    std::span<std::uint8_t> destination) {
    auto count = source_->read(destination);
    // Only the first error is kept, for the detector to report.
    if (!count && !source_error_) source_error_ = count.error();
    return count;
}

bool SharedStream::sole_cursor(const std::size_t& cursor) {
    std::erase_if(cursors_,
                  [](const std::weak_ptr<std::size_t>& cursor) { return cursor.expired(); });
    // Compared by address, so it must be the caller's own cursor that is the only live one.
    return cursors_.size() == 1 && cursors_.front().lock().get() == &cursor;
}

std::expected<std::size_t, std::string> SharedStream::read_at(std::size_t& cursor,
                                                              std::span<std::uint8_t> destination) {
    // Once detection has settled, the one reader left reads the source straight through.
    if (cursor >= buffer_.size() && !source_exhausted_ && sole_cursor(cursor)) {
        // This cursor has read everything buffered, so the buffer can go and the read lands
        // straight in the caller's span.
        buffer_.clear();
        cursor = 0;
        auto count = read_source(destination);
        if (count && *count == 0) source_exhausted_ = true;
        return count;
    }
    if (cursor >= buffer_.size() && !source_exhausted_) {
        std::array<std::uint8_t, kRefillSize> piece{};
        const auto count = read_source(piece);
        // On error nothing is buffered and the cursor stays where it was.
        if (!count) return std::unexpected(count.error());
        const std::size_t delivered = std::min(*count, piece.size());
        // A read of 0 marks the end; later reads past the buffer return 0 without asking the
        // source.
        if (delivered == 0) source_exhausted_ = true;
        buffer_.insert(buffer_.end(), piece.begin(),
                       piece.begin() + static_cast<std::ptrdiff_t>(delivered));
    }
    if (cursor >= buffer_.size()) return 0;
    const std::size_t count = std::min(destination.size(), buffer_.size() - cursor);
    std::memcpy(destination.data(), buffer_.data() + cursor, count);
    cursor += count;
    release();
    return count;
}

void SharedStream::release() {
    std::erase_if(cursors_,
                  [](const std::weak_ptr<std::size_t>& cursor) { return cursor.expired(); });
    std::size_t smallest = std::numeric_limits<std::size_t>::max();
    for (const auto& weak : cursors_)
        smallest = std::min(smallest, *weak.lock());
    // No trimming while a cursor still sits at 0, or when none is left.
    if (smallest == 0 || smallest == std::numeric_limits<std::size_t>::max()) return;
    // E.g. cursors at 300 and 1024: 300 bytes go and the cursors become 0 and 724.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(smallest));
    for (const auto& weak : cursors_)
        *weak.lock() -= smallest;
}

}  // namespace qubra
