/*
 * Deflates with igzip through one isal_zstream that writes the gzip header and trailer itself.
 * create sets up the stream and a level buffer owned by the deflater; each deflate call points the
 * stream at the caller's spans and reports the bytes consumed and produced.
 */
#include "io/isal_deflater.hpp"

#include <algorithm>
#include <limits>
#include <string>

namespace qubra {

namespace {

// The stream's counts are 32-bit, so larger spans are handled a 4 GiB slice per call.
std::uint32_t clamped(std::size_t size) {
    return static_cast<std::uint32_t>(
        std::min<std::size_t>(size, std::numeric_limits<std::uint32_t>::max()));
}

// The hash tables and token buffer each level needs, at the size igzip takes by default.
std::size_t level_buffer_size(int isal_level) {
    // Level 3 takes the default branch, as does any other level create lets through.
    switch (isal_level) {
        case 1:
            return ISAL_DEF_LVL1_DEFAULT;
        case 2:
            return ISAL_DEF_LVL2_DEFAULT;
        default:
            return ISAL_DEF_LVL3_DEFAULT;
    }
}

}  // namespace

std::expected<std::unique_ptr<Deflater>, std::string> IsalDeflater::create(int isal_level) {
    if (isal_level < 1 || isal_level > ISAL_DEF_MAX_LEVEL)
        return std::unexpected("ISA-L: no deflate level " + std::to_string(isal_level));
    std::unique_ptr<IsalDeflater> deflater(new IsalDeflater());
    isal_deflate_init(&deflater->stream_);
    deflater->level_buffer_.resize(level_buffer_size(isal_level));
    deflater->stream_.level = static_cast<std::uint32_t>(isal_level);
    // The stream points into level_buffer_, which must not be resized after this.
    deflater->stream_.level_buf = deflater->level_buffer_.data();
    deflater->stream_.level_buf_size = static_cast<std::uint32_t>(deflater->level_buffer_.size());
    // With this flag igzip writes the gzip header and trailer around the DEFLATE data.
    deflater->stream_.gzip_flag = IGZIP_GZIP;
    return deflater;
}

std::expected<Deflater::Step, std::string> IsalDeflater::deflate(
    std::span<const std::uint8_t> input, std::span<std::uint8_t> output, bool last) {
    // ISA-L does not write through next_in; its interface just lacks the const.
    stream_.next_in = const_cast<std::uint8_t*>(input.data());
    stream_.avail_in = clamped(input.size());
    stream_.next_out = output.data();
    stream_.avail_out = clamped(output.size());
    const std::uint32_t avail_in = stream_.avail_in;
    const std::uint32_t avail_out = stream_.avail_out;
    // The stream is ended only when all the remaining input fits in this call; otherwise a later
    // call with the rest ends it.
    stream_.end_of_stream = last && avail_in == input.size() ? 1 : 0;
    if (const int status = isal_deflate(&stream_); status != COMP_OK)
        return std::unexpected("ISA-L: deflate failed (" + std::to_string(status) + ")");
    // Consumed and produced are how far the counts fell during the call; the member is finished
    // once igzip's state reaches its end.
    return Step{avail_in - stream_.avail_in, avail_out - stream_.avail_out,
                stream_.internal_state.state == ZSTATE_END};
}

}  // namespace qubra
