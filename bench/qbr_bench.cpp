// Decodes QBR files held in memory (uncompressed, and gzip-compressed through the same
// pipeline stages the Python module builds) and reports blocks per second.
#include <chrono>
#include <cstdio>

#include "formats/format_table.hpp"
#include "io/bytes_source.hpp"
#include "support/qbr_writer.hpp"
#include "support/sources.hpp"

using namespace qubra;

namespace {

// Times the whole read: building the source, the optional gzip stage, opening the QBR reader and
// draining it 1024 blocks at a time. blocks is reset on each call, so the caller keeps the count
// from its last run.
double seconds_to_read(const std::vector<std::uint8_t>& bytes, bool compressed,
                       std::size_t& blocks) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<ByteSource> source = std::make_unique<BytesSource>(bytes);
    if (compressed) {
        source = decompressing(std::move(source));
    }
    const auto stream = find_format("QBR")->open(std::move(source));
    blocks = 0;
    while (true) {
        auto next = stream->read_next(1024);
        if (!next) {
            std::fprintf(stderr, "error: %s\n", next.error().c_str());
            std::exit(1);
        }
        // An empty result marks the end of the stream; an error has already ended the program with
        // status 1.
        if (!*next) break;
        blocks += (*next)->size();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(const char* name, const std::vector<std::uint8_t>& bytes) {
    for (const bool compressed : {false, true}) {
        const auto input = compressed ? testing::gzip(bytes) : bytes;
        std::size_t blocks = 0;
        // The best of five runs is reported; the gzip input is compressed once, outside the
        // timing.
        double best = 1e9;
        for (int i = 0; i < 5; ++i)
            best = std::min(best, seconds_to_read(input, compressed, blocks));
        std::printf("%-34s %-12s %9zu blocks  %7.1f M blocks/s\n", name,
                    compressed ? "gzip" : "uncompressed", blocks, blocks / best / 1e6);
    }
}

}  // namespace

int main() {
    // One run of a million non-air blocks.
    testing::QbrWriter run;
    // Bounds 0 to 99 on each axis hold 100^3 positions, the same 1'000'000 that the single run
    // covers.
    run.header(0, 0, 0, 99, 99, 99).define("minecraft:stone").run(2, 1'000'000);
    report("one run of 1M blocks", run.bytes());

    // Single blocks cycling through 300 states with properties: the worst case per block.
    testing::QbrWriter singles;
    singles.header(0, 0, 0, 99, 99, 99, 3);
    for (int i = 0; i < 300; ++i)
        singles.define("minecraft:block_" + std::to_string(i) + "[n=" + std::to_string(i) + "]");
    std::uint32_t seed = 99;
    for (int i = 0; i < 1'000'000; ++i) {
        seed = seed * 1664525U + 1013904223U;
        // Codes 2 + 2k for k from 0 to 299 follow the 2 * (index + 1) form, so all 300 defined
        // states are used.
        singles.single(2 + 2 * static_cast<std::int32_t>((seed >> 8) % 300));
    }
    report("1M single blocks, 300 states", singles.bytes());
    return 0;
}
