/*
 * Wraps an input so the NBT reader gets plain document bytes. The first two bytes are read, then
 * put back in front with PrefixedSource, and the result is inflated by GzipSource when those bytes
 * are gzip's magic.
 */
#include "nbt/nbt_source.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "io/gzip_source.hpp"
#include "io/prefixed_source.hpp"

namespace qubra {

namespace {

constexpr std::array<std::uint8_t, 2> kGzipMagic = {0x1f, 0x8b};

// Up to two bytes: sources may hand out fewer than asked for.
std::expected<std::vector<std::uint8_t>, std::string> first_bytes(ByteSource& input) {
    std::vector<std::uint8_t> bytes(kGzipMagic.size());
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        auto count = input.read(std::span(bytes).subspan(filled));
        if (!count) return std::unexpected(std::move(count.error()));
        // A zero count means the input has ended; a shorter result never compares equal to the
        // magic.
        if (*count == 0) break;
        filled += *count;
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace

std::expected<std::unique_ptr<ByteSource>, std::string> nbt_document_source(
    std::unique_ptr<ByteSource> input) {
    auto start = first_bytes(*input);
    if (!start) return std::unexpected(std::move(start.error()));
    const bool gzip =
        std::equal(start->begin(), start->end(), kGzipMagic.begin(), kGzipMagic.end());
    auto whole = std::make_unique<PrefixedSource>(std::move(*start), std::move(input));
    if (gzip) return std::make_unique<GzipSource>(std::move(whole));
    return whole;
}

}  // namespace qubra
