#include "io/gzip_writer.hpp"

#include <algorithm>

namespace qubra {

namespace {

constexpr std::size_t kFirstOutput = std::size_t{1} << 16;

}  // namespace

std::expected<GzipWriter, std::string> GzipWriter::create(int level, std::size_t expected_input) {
    if (level < 0 || level > 9)
        return std::unexpected("compresslevel must be 0 to 9, not " + std::to_string(level));
    auto deflater = new_deflater(level);
    if (!deflater) return std::unexpected(std::move(deflater.error()));
    // A schematic deflates to a fraction of its size: the output starts at an eighth and
    // grows only when it must, not doubling the memory a large document already takes.
    // Level 0 only stores: its output is a little more than the input.
    const std::size_t first =
        level == 0 ? expected_input + expected_input / 64 + kFirstOutput : expected_input / 8;
    return GzipWriter(std::move(*deflater), std::max(kFirstOutput, first));
}

GzipWriter::GzipWriter(std::unique_ptr<Deflater> deflater, std::size_t first_output)
    : deflater_(std::move(deflater)), out_(first_output) {}

std::expected<void, std::string> GzipWriter::add(std::span<const std::uint8_t> bytes) {
    return deflate(bytes, false);
}

std::expected<std::vector<std::uint8_t>, std::string> GzipWriter::finish(
    std::span<const std::uint8_t> bytes) {
    if (auto done = deflate(bytes, true); !done) return std::unexpected(std::move(done.error()));
    out_.resize(used_);
    return std::move(out_);
}

std::expected<void, std::string> GzipWriter::deflate(std::span<const std::uint8_t> bytes,
                                                     bool last) {
    while (true) {
        if (used_ == out_.size()) out_.resize(out_.size() * 2);
        const auto step = deflater_->deflate(bytes, std::span(out_).subspan(used_), last);
        if (!step) return std::unexpected(step.error());
        used_ += step->produced;
        bytes = bytes.subspan(step->consumed);
        if (step->finished) return {};
        // Without `last` the deflater may hold back output until more comes.
        if (!last && bytes.empty() && used_ < out_.size()) return {};
    }
}

}  // namespace qubra
