/*
 * Reads back the decompressed bytes of the first gzip member held by an inner ByteSource. The
 * constructor parses the ten fixed header bytes and any optional fields through the 8 KiB input_
 * buffer, leaving the compressed bytes after them buffered for the inflater. read passes the
 * destination to inflate_into, which feeds pending input to the Inflater and refills from inner_
 * only once all of it is taken; when the stream finishes, check_trailer compares the CRC-32 and
 * the running length_ with the eight trailer bytes. The first error is kept in failure_ and
 * returned by every later read.
 */
#include "io/gzip_source.hpp"

#include <algorithm>

#include "io/inflaters.hpp"

namespace qubra {

namespace {

// Each helper takes the message to report when input runs out, so a cut-off input names the part
// it stopped in.
constexpr const char* kTruncatedHeader = "gzip: unexpected end of input in header";
constexpr const char* kTruncatedBody = "gzip: unexpected end of compressed data";
constexpr std::uint8_t kDeflateMethod = 8;
constexpr std::uint8_t kFlagHeaderCrc = 0x02;
constexpr std::uint8_t kFlagExtra = 0x04;
constexpr std::uint8_t kFlagName = 0x08;
constexpr std::uint8_t kFlagComment = 0x10;
// The three high flag bits, which gzip reserves; a header with any of them set is rejected.
constexpr std::uint8_t kReservedFlags = 0xE0;

// Little-endian: bytes 0x10, 0x27, 0x00, 0x00 give 10000.
std::uint32_t load_le32(const std::array<std::uint8_t, 8>& bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) |
           static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

}  // namespace

GzipSource::GzipSource(std::unique_ptr<ByteSource> inner)
    : GzipSource(std::move(inner), new_inflater()) {}

GzipSource::GzipSource(std::unique_ptr<ByteSource> inner, std::unique_ptr<Inflater> inflater)
    : inner_(std::move(inner)), inflater_(std::move(inflater)) {
    // The header is parsed before the inflater is checked, so a bad header is the failure reported
    // even when the inflater is also null.
    if (auto header = read_header(); !header) {
        failure_ = std::move(header.error());
        return;
    }
    if (!inflater_) failure_ = "gzip: cannot initialise the decompressor";
}

GzipSource::~GzipSource() = default;

// Only called once input_ is fully consumed, so restarting at index 0 drops nothing.
std::expected<std::size_t, std::string> GzipSource::refill_input() {
    const auto count = inner_->read(input_);
    if (!count) return std::unexpected(count.error());
    input_begin_ = 0;
    input_end_ = std::min(*count, input_.size());
    return input_end_;
}

std::expected<std::uint8_t, std::string> GzipSource::next_input_byte(
    const char* truncated_message) {
    if (input_begin_ == input_end_) {
        const auto count = refill_input();
        if (!count) return std::unexpected(count.error());
        if (*count == 0) return std::unexpected(std::string(truncated_message));
    }
    return input_[input_begin_++];
}

std::expected<void, std::string> GzipSource::skip_input(std::size_t count,
                                                        const char* truncated_message) {
    // Byte by byte through next_input_byte, so a skipped field may span several refills.
    for (std::size_t i = 0; i < count; ++i) {
        if (auto byte = next_input_byte(truncated_message); !byte) {
            return std::unexpected(byte.error());
        }
    }
    return {};
}

// The name and comment fields end at a zero byte, which is consumed too.
std::expected<void, std::string> GzipSource::skip_zero_terminated(const char* truncated_message) {
    while (true) {
        const auto byte = next_input_byte(truncated_message);
        if (!byte) return std::unexpected(byte.error());
        if (*byte == 0) return {};
    }
}

std::expected<void, std::string> GzipSource::read_header() {
    std::array<std::uint8_t, 10> fixed{};
    for (auto& byte : fixed) {
        auto next = next_input_byte(kTruncatedHeader);
        if (!next) return std::unexpected(next.error());
        byte = *next;
    }
    if (fixed[0] != 0x1f || fixed[1] != 0x8b) {
        return std::unexpected(std::string("gzip: invalid header (not gzip data)"));
    }
    if (fixed[2] != kDeflateMethod) {
        return std::unexpected("gzip: unsupported compression method " + std::to_string(fixed[2]));
    }
    const std::uint8_t flags = fixed[3];
    if (flags & kReservedFlags)
        return std::unexpected(std::string("gzip: reserved header flags set"));
    if (flags & kFlagExtra) {
        const auto low = next_input_byte(kTruncatedHeader);
        if (!low) return std::unexpected(low.error());
        const auto high = next_input_byte(kTruncatedHeader);
        if (!high) return std::unexpected(high.error());
        // The extra field's length is two little-endian bytes: low 0x10 and high 0x01 skip 272
        // bytes.
        if (auto skipped = skip_input(*low | (*high << 8), kTruncatedHeader); !skipped)
            return skipped;
    }
    if (flags & kFlagName) {
        if (auto skipped = skip_zero_terminated(kTruncatedHeader); !skipped) return skipped;
    }
    if (flags & kFlagComment) {
        if (auto skipped = skip_zero_terminated(kTruncatedHeader); !skipped) return skipped;
    }
    // The header's CRC-16 is skipped, not checked.
    if (flags & kFlagHeaderCrc) return skip_input(2, kTruncatedHeader);
    return {};
}

std::expected<void, std::string> GzipSource::check_trailer() {
    // The inflater may have taken in the start of the trailer with the end of the stream.
    const auto early = inflater_->read_past_end();
    std::array<std::uint8_t, 8> trailer{};
    // With 3 bytes taken early, indexes 0 to 2 come from them and 3 to 7 from input_.
    for (std::size_t i = 0; i < trailer.size(); ++i) {
        if (i < early.size()) {
            trailer[i] = early[i];
            continue;
        }
        auto next = next_input_byte(kTruncatedBody);
        if (!next) return std::unexpected(next.error());
        trailer[i] = *next;
    }
    // The trailer's first four bytes are the CRC-32 of the output, the last four its length.
    if (load_le32(trailer, 0) != inflater_->crc())
        return std::unexpected(std::string("gzip: CRC-32 mismatch"));
    if (load_le32(trailer, 4) != length_)
        return std::unexpected(std::string("gzip: length mismatch"));
    return {};
}

std::expected<std::size_t, std::string> GzipSource::inflate_into(
    std::span<std::uint8_t> destination) {
    while (true) {
        // Only the part of input_ the inflater has not yet consumed.
        const std::span<const std::uint8_t> pending(input_.data() + input_begin_,
                                                    input_end_ - input_begin_);
        const auto step = inflater_->inflate(pending, destination);
        if (!step) return std::unexpected("gzip: invalid compressed data: " + step.error());
        input_begin_ += step->consumed;
        // length_ wraps past 2^32, as the trailer's length field does, so long outputs still
        // compare equal.
        length_ += static_cast<std::uint32_t>(step->produced);
        // The finishing step's output is returned with it; finished_ then makes later reads return
        // 0.
        if (step->finished) {
            if (auto trailer = check_trailer(); !trailer) return std::unexpected(trailer.error());
            finished_ = true;
            return step->produced;
        }
        if (step->produced > 0) return step->produced;
        // An inflater that neither takes input nor gives output would loop here for ever.
        if (!pending.empty() && step->consumed == 0)
            return std::unexpected(std::string("gzip: invalid compressed data: corrupt data"));
        // New input is read only once all pending bytes are taken; the inner source ending before
        // the stream does is a truncated body.
        if (input_begin_ == input_end_) {
            const auto count = refill_input();
            if (!count) return std::unexpected(count.error());
            if (*count == 0) return std::unexpected(std::string(kTruncatedBody));
        }
    }
}

std::expected<std::size_t, std::string> GzipSource::read(std::span<std::uint8_t> destination) {
    if (failure_) return std::unexpected(*failure_);
    // An empty destination returns 0 without calling the inflater, whose output must not be empty.
    if (finished_ || destination.empty()) return 0;
    auto produced = inflate_into(destination);
    // Storing the error makes it final: every later read returns it.
    if (!produced) failure_ = produced.error();
    return produced;
}

}  // namespace qubra
