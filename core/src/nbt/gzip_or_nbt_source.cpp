/*
 * Decides from the first two bytes whether to inflate the input as gzip or pass it through as one
 * plain NBT document. Gzip input is wrapped at construction, with those two bytes put back in
 * front. Other input is kept in a shared Recording; at the first read, each check and, if needed,
 * the gzip fallback read it through their own RecordCursor from its first byte, so every reader
 * sees the same bytes and the same input failure. Once settled, exactly one of inner_, failure_ or
 * document_ answers the reads.
 */
#include "nbt/gzip_or_nbt_source.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "common/huge_pages.hpp"
#include "io/gzip_source.hpp"
#include "io/prefixed_source.hpp"
#include "nbt/nbt_reader.hpp"

namespace qubra {

namespace {
constexpr std::array<std::uint8_t, 2> kGzipMagic = {0x1f, 0x8b};
}  // namespace

// Plain input as read so far, so that it can be read from its first byte again; the input's
// failure is kept and met again at the same place.
struct GzipOrNbtSource::Recording {
    std::unique_ptr<ByteSource> input;
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> failure;
};

// Reads the recording from its first byte, and the input past it, recording that as well.
class GzipOrNbtSource::RecordCursor final : public ByteSource {
  public:
    explicit RecordCursor(std::shared_ptr<Recording> recording)
        : recording_(std::move(recording)) {}

    std::expected<std::size_t, std::string> read(std::span<std::uint8_t> destination) override {
        std::vector<std::uint8_t>& bytes = recording_->bytes;
        if (offset_ == bytes.size()) {
            // A failure met once is replayed to every later cursor at this place instead of asking
            // the input again.
            if (recording_->failure) return std::unexpected(*recording_->failure);
            auto count = recording_->input->read(destination);
            if (!count) {
                recording_->failure = count.error();
                return count;
            }
            // Bytes read past the recording are recorded too, so that a later cursor can read them
            // from the first byte.
            append_huge(bytes, std::span<const std::uint8_t>(destination.first(*count)));
            offset_ = bytes.size();
            return count;
        }
        const std::size_t count = std::min(destination.size(), bytes.size() - offset_);
        std::memcpy(destination.data(), bytes.data() + offset_, count);
        offset_ += count;
        return count;
    }

  private:
    std::shared_ptr<Recording> recording_;
    std::size_t offset_ = 0;
};

GzipOrNbtSource::GzipOrNbtSource(std::unique_ptr<ByteSource> input, Orders orders,
                                 Otherwise otherwise)
    : orders_(orders), otherwise_(otherwise) {
    // The first bytes are read now, where gzip reads its header: the input sees the same
    // first read either way.
    std::vector<std::uint8_t> start(kGzipMagic.size());
    std::size_t filled = 0;
    std::optional<std::string> failure;
    // A read may return fewer bytes than asked; the loop stops on failure, or on zero, which means
    // the input ended early.
    while (filled < start.size()) {
        const auto count = input->read(std::span(start).subspan(filled));
        if (!count) failure = count.error();
        if (!count || *count == 0) break;
        filled += *count;
    }
    start.resize(filled);
    // Equal only when both bytes arrived and match; a shorter input takes the plain path.
    if (std::ranges::equal(start, kGzipMagic)) {
        inner_ = std::make_unique<GzipSource>(
            std::make_unique<PrefixedSource>(std::move(start), std::move(input)));
        return;
    }
    recording_ = std::make_shared<Recording>(
        Recording{std::move(input), std::move(start), std::move(failure)});
}

GzipOrNbtSource::~GzipOrNbtSource() = default;

bool GzipOrNbtSource::is_one_document() {
    const auto reads_as = [&](auto checked) {
        // Each check gets a new cursor from the first byte; a failure already recorded rules out a
        // document without reading again.
        return !recording_->failure && checked(std::make_unique<RecordCursor>(recording_));
    };
    // Big-endian is tried first; little-endian is tried only when that fails and the orders allow
    // it.
    const bool big =
        orders_ != Orders::LittleEndian && reads_as([](std::unique_ptr<ByteSource> cursor) {
            return check_nbt_document<std::endian::big>(std::move(cursor)).has_value();
        });
    if (big) return true;
    return orders_ != Orders::BigEndian && reads_as([](std::unique_ptr<ByteSource> cursor) {
               return check_nbt_document<std::endian::little>(std::move(cursor)).has_value();
           });
}

void GzipOrNbtSource::settle_plain_input() {
    if (is_one_document()) {
        document_ = std::move(recording_->bytes);
        recording_.reset();
        return;
    }
    if (otherwise_ == Otherwise::SayNeither) {
        // A failure of the input itself takes precedence over the generic text.
        failure_ = recording_->failure.value_or(kNeitherGzipNorNbt);
        recording_.reset();
        return;
    }
    // Gzip reads the recording from its first byte, so it fails just as it would have on these
    // bytes read directly.
    inner_ = std::make_unique<GzipSource>(std::make_unique<RecordCursor>(recording_));
    recording_.reset();
}

std::expected<std::size_t, std::string> GzipOrNbtSource::read(std::span<std::uint8_t> destination) {
    // Settling happens once, at the first read, because every path through it resets recording_.
    if (recording_) settle_plain_input();
    if (inner_) return inner_->read(destination);
    if (failure_) return std::unexpected(*failure_);
    const std::size_t count = std::min(destination.size(), document_.size() - offset_);
    std::memcpy(destination.data(), document_.data() + offset_, count);
    offset_ += count;
    // At the end the document's memory is released; later reads then return 0.
    if (offset_ == document_.size()) {
        document_ = {};
        offset_ = 0;
    }
    return count;
}

}  // namespace qubra
