#include "io/isal_inflater.hpp"

#include <isa-l.h>

#include <algorithm>
#include <limits>
#include <string>

namespace qubra {

namespace {

std::uint32_t clamped(std::size_t size) {
    return static_cast<std::uint32_t>(
        std::min<std::size_t>(size, std::numeric_limits<std::uint32_t>::max()));
}

std::string describe(int status) {
    switch (status) {
        case ISAL_INVALID_BLOCK:
            return "invalid block";
        case ISAL_INVALID_SYMBOL:
            return "invalid code";
        case ISAL_INVALID_LOOKBACK:
            return "invalid distance too far back";
        default:
            return "corrupt data";
    }
}

}  // namespace

std::string_view IsalInflater::library() {
    static const std::string name = "ISA-L " + std::to_string(ISAL_MAJOR_VERSION) + "." +
                                    std::to_string(ISAL_MINOR_VERSION) + "." +
                                    std::to_string(ISAL_PATCH_VERSION);
    return name;
}

std::unique_ptr<Inflater> IsalInflater::create() {
    return std::make_unique<IsalInflater>();
}

IsalInflater::IsalInflater() {
    isal_inflate_init(&state_);
    // Raw DEFLATE with the gzip CRC-32 of the output kept in state_.crc; the framing and the
    // trailer are the caller's.
    state_.crc_flag = ISAL_GZIP_NO_HDR;
}

std::expected<Inflater::Step, std::string> IsalInflater::inflate(
    std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
    // ISA-L does not write through next_in; its interface just lacks the const.
    state_.next_in = const_cast<std::uint8_t*>(input.data());
    state_.avail_in = clamped(input.size());
    state_.next_out = output.data();
    state_.avail_out = clamped(output.size());
    const std::uint32_t avail_in = state_.avail_in;
    const std::uint32_t avail_out = state_.avail_out;
    const int status = isal_inflate(&state_);
    if (status != ISAL_DECOMP_OK) return std::unexpected(describe(status));
    const bool finished = state_.block_state == ISAL_BLOCK_FINISH;
    if (finished) keep_bytes_past_end();
    return Step{avail_in - state_.avail_in, avail_out - state_.avail_out, finished};
}

void IsalInflater::keep_bytes_past_end() {
    // The bit buffer holds the padding of the stream's last byte, then whole bytes after it.
    if (state_.read_in_length <= 0) return;
    const auto padding = static_cast<unsigned>(state_.read_in_length % 8);
    const std::uint64_t bits = state_.read_in >> padding;
    past_end_size_ = std::min<std::size_t>(state_.read_in_length / 8, past_end_.size());
    for (std::size_t i = 0; i < past_end_size_; ++i)
        past_end_[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    state_.read_in = 0;
    state_.read_in_length = 0;
}

}  // namespace qubra
