// The gzip stage in front of the QBR reader, as the module builds it (with ISA-L where the
// build has it), and the stage alone with every inflater the build has: where two of them
// read the input to the end, they read the same bytes.
#include <optional>

#include "drive.hpp"
#include "formats/format_table.hpp"
#include "io/gzip_source.hpp"
#include "io/inflaters.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Deflate expands up to about a thousandfold; past this the input has shown what it can.
constexpr std::size_t kEnoughBytes = 1 << 24;

// The stage's whole output, or nothing after an error or past kEnoughBytes.
std::optional<Bytes> gunzip(const std::uint8_t* data, std::size_t size,
                            const qubra::InflaterKind& kind) {
    qubra::GzipSource gzip(qubra::fuzz::source_of(data, size), kind.create());
    Bytes out;
    std::uint8_t buffer[4096];
    while (true) {
        const auto count = gzip.read(buffer);
        if (!count) {
            // An error is final.
            qubra::fuzz::require(gzip.read(buffer).error() == count.error());
            return std::nullopt;
        }
        if (*count == 0) return out;
        qubra::fuzz::require(*count <= sizeof buffer);
        out.insert(out.end(), buffer, buffer + *count);
        if (out.size() > kEnoughBytes) return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qubra;
    fuzz::drive(*open_schematic(fuzz::source_of(data, size), "QBR").value());
    std::optional<Bytes> first;
    for (const InflaterKind& kind : inflaters()) {
        auto bytes = gunzip(data, size, kind);
        if (!bytes) continue;
        if (first) fuzz::require(*bytes == *first);
        first = std::move(bytes);
    }
    return 0;
}
