/*
 * Test byte sources and helpers. ScriptedSource replays a fixed buffer in capped pieces and may
 * end in an error, gzip compresses a buffer with zlib, and drain pulls a source to its end.
 * Together they feed readers bytes in awkward piece sizes and collect what a source delivers.
 */
#include "support/sources.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace qubra::testing {

std::expected<std::size_t, std::string> ScriptedSource::read(std::span<std::uint8_t> destination) {
    ++calls_;
    // Once every byte is handed out, each further call repeats the failure, or returns 0 for the
    // end.
    if (offset_ == bytes_.size()) {
        if (failure_) return std::unexpected(*failure_);
        return 0;
    }
    // With a piece of 5, 12 bytes and a 4096-byte span, the calls return 5, 5, then 2.
    const std::size_t count = std::min({destination.size(), piece_, bytes_.size() - offset_});
    std::memcpy(destination.data(), bytes_.data() + offset_, count);
    offset_ += count;
    return count;
}

std::vector<std::uint8_t> gzip(const std::vector<std::uint8_t>& data, int level) {
    z_stream stream{};
    // Window bits 15 + 16 ask zlib for a gzip wrapper instead of a zlib one.
    if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    std::vector<std::uint8_t> out(deflateBound(&stream, data.size()) + 64);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
    return out;
}

std::expected<std::vector<std::uint8_t>, std::string> drain(ByteSource& source, std::size_t piece) {
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> buffer(piece);
    while (true) {
        const auto count = source.read(buffer);
        if (!count) return std::unexpected(count.error());
        if (*count == 0) return out;
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*count));
    }
}

}  // namespace qubra::testing
