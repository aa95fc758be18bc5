#include "io/zlib_deflater.hpp"

#include <algorithm>
#include <limits>

namespace qubra {

namespace {

// Adds 16 to the window bits: zlib then writes the gzip header and trailer.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;

uInt clamped(std::size_t size) {
    return static_cast<uInt>(std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
}

}  // namespace

std::expected<std::unique_ptr<Deflater>, std::string> ZlibDeflater::create(int level) {
    std::unique_ptr<ZlibDeflater> deflater(new ZlibDeflater());
    if (deflateInit2(&deflater->stream_, level, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        return std::unexpected(std::string("zlib: deflate could not start"));
    deflater->started_ = true;
    return deflater;
}

ZlibDeflater::~ZlibDeflater() {
    if (started_) deflateEnd(&stream_);
}

std::expected<Deflater::Step, std::string> ZlibDeflater::deflate(
    std::span<const std::uint8_t> input, std::span<std::uint8_t> output, bool last) {
    // zlib counts in 32 bits; larger inputs go through in slices, the member ending with the
    // last one.
    stream_.next_in = const_cast<Bytef*>(input.data());
    stream_.avail_in = clamped(input.size());
    stream_.next_out = output.data();
    stream_.avail_out = clamped(output.size());
    const uInt avail_in = stream_.avail_in;
    const uInt avail_out = stream_.avail_out;
    const bool ending = last && avail_in == input.size();
    const int status = ::deflate(&stream_, ending ? Z_FINISH : Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
        return std::unexpected("zlib: deflate failed (" + std::to_string(status) + ")");
    return Step{avail_in - stream_.avail_in, avail_out - stream_.avail_out, status == Z_STREAM_END};
}

}  // namespace qubra
