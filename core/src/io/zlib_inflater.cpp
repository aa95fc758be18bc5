/*
 * Inflates raw DEFLATE with zlib in steps, each bounded by the spans given, and keeps a running
 * CRC-32 of everything produced so the caller can check the gzip trailer.
 */
#include "io/zlib_inflater.hpp"

#include <algorithm>
#include <limits>

namespace qubra {

namespace {

// zlib's counters are uInt, so a larger span is offered only in part; the counts in the returned
// step tell the caller how much was used.
uInt clamped(std::size_t size) {
    return static_cast<uInt>(std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
}

}  // namespace

std::string_view ZlibInflater::library() {
    return "zlib " ZLIB_VERSION;
}

std::unique_ptr<Inflater> ZlibInflater::create() {
    auto inflater = std::make_unique<ZlibInflater>();
    // A failed start leaves nothing to end, so the object is dropped and null is returned.
    if (!inflater->ready_) return nullptr;
    return inflater;
}

ZlibInflater::ZlibInflater() {
    // Negative window bits: raw DEFLATE, since the gzip framing is the caller's.
    ready_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK;
}

ZlibInflater::~ZlibInflater() {
    if (ready_) inflateEnd(&stream_);
}

std::expected<Inflater::Step, std::string> ZlibInflater::inflate(
    std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
    stream_.next_in = const_cast<Bytef*>(input.data());
    stream_.avail_in = clamped(input.size());
    stream_.next_out = output.data();
    stream_.avail_out = clamped(output.size());
    const uInt avail_in = stream_.avail_in;
    const uInt avail_out = stream_.avail_out;
    const int status = ::inflate(&stream_, Z_NO_FLUSH);
    // Z_BUF_ERROR only means no progress was possible with the space given, not corrupt data.
    if (status != Z_OK && status != Z_BUF_ERROR && status != Z_STREAM_END) {
        return std::unexpected(std::string(stream_.msg != nullptr ? stream_.msg : "corrupt data"));
    }
    const Step step{avail_in - stream_.avail_in, avail_out - stream_.avail_out,
                    status == Z_STREAM_END};
    // Only the bytes produced at the start of output enter the CRC, which continues from the
    // previous steps.
    crc_ = static_cast<std::uint32_t>(crc32(crc_, output.data(), static_cast<uInt>(step.produced)));
    return step;
}

}  // namespace qubra
