/*
 * Compresses a whole buffer into one gzip member by creating a GzipWriter sized from the input
 * length and finishing it with all bytes as the last piece.
 */
#include "io/gzip_compress.hpp"

#include "io/gzip_writer.hpp"

namespace qubra {

std::expected<std::vector<std::uint8_t>, std::string> gzip_compress(
    std::span<const std::uint8_t> bytes, int level) {
    auto writer = GzipWriter::create(level, bytes.size());
    if (!writer) return std::unexpected(std::move(writer.error()));
    return writer->finish(bytes);
}

}  // namespace qubra
