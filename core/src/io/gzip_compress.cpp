#include "io/gzip_compress.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace qubra {

namespace {

// Adds 16 to the window bits: zlib then writes the gzip header and trailer.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;
constexpr std::size_t kFirstOutput = std::size_t{1} << 16;

class Deflater {
  public:
    explicit Deflater(int level) {
        ok_ = deflateInit2(&stream_, level, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                           Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Deflater() {
        if (ok_) deflateEnd(&stream_);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    bool ok() const { return ok_; }
    z_stream& stream() { return stream_; }

  private:
    z_stream stream_{};
    bool ok_ = false;
};

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> gzip_compress(
    std::span<const std::uint8_t> bytes, int level) {
    if (level < 0 || level > 9)
        return std::unexpected("compresslevel must be 0 to 9, not " + std::to_string(level));
    Deflater deflater(level);
    if (!deflater.ok()) return std::unexpected(std::string("zlib: deflate could not start"));
    z_stream& stream = deflater.stream();
    // The bound is what incompressible input needs, a little more than the input: a schematic
    // deflates to a fraction of it, so the output starts at an eighth and grows up to the
    // bound only when it must, not doubling the memory a large document already takes.
    // Level 0 only stores: its output is the bound.
    const std::size_t bound = deflateBound(&stream, static_cast<uLong>(bytes.size()));
    const std::size_t first = level == 0 ? bound : std::max(kFirstOutput, bytes.size() / 8);
    std::vector<std::uint8_t> out(std::min(bound, first));
    std::size_t consumed = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        // zlib counts in 32 bits; larger inputs go through in slices.
        const std::size_t slice =
            std::min<std::size_t>(bytes.size() - consumed, std::numeric_limits<uInt>::max());
        stream.next_in = const_cast<Bytef*>(bytes.data() + consumed);
        stream.avail_in = static_cast<uInt>(slice);
        if (stream.total_out == out.size())
            out.resize(std::max(out.size() + 1, std::min(bound, out.size() * 2)));
        stream.next_out = out.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(
            std::min<std::size_t>(out.size() - stream.total_out, std::numeric_limits<uInt>::max()));
        const bool last = consumed + slice == bytes.size();
        status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            return std::unexpected("zlib: deflate failed (" + std::to_string(status) + ")");
        consumed += slice - stream.avail_in;
    }
    out.resize(stream.total_out);
    return out;
}

}  // namespace qubra
