// Decode rates of each reader over generated input, with the share of time that inflating
// takes: the reader over the decompressed bytes in memory, then over the gzip file in
// memory through the same pipeline the Python module builds (8192-byte reads, gzip, 8192),
// named and detected, against zlib inflating the same file alone, and ISA-L where the build
// has it; and the path of read_dense (arrays, then an XYZ grid) through gzip beside them.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "decoded/block_arrays.hpp"
#include "formats/format_table.hpp"
#include "generators.hpp"
#include "io/bytes_source.hpp"
#include "io/inflate_library.hpp"
#include "io/inflaters.hpp"
#include "nbt/nbt_reader.hpp"
#include "support/sources.hpp"

using namespace qubra;
using namespace qubra::bench;

namespace {

using Make = std::function<std::unique_ptr<SchematicInputStream>(std::unique_ptr<ByteSource>)>;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best of three, so that one disturbed run does not decide.
double best_of_three(const std::function<void()>& work) {
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        work();
        best = std::min(best, since(start));
    }
    return best;
}

// Every block, read as the Python module reads them: coded, 4096 at a time, one batch reused.
std::size_t read_all_blocks(std::unique_ptr<SchematicInputStream> stream) {
    std::size_t blocks = 0;
    CodedBatch batch;
    while (true) {
        batch.clear();
        ReadOutcome outcome = stream->read_coded(batch, kWholeReadBatch);
        if (outcome.is_error()) {
            std::fprintf(stderr, "error: %s\n", outcome.message().c_str());
            std::exit(1);
        }
        if (outcome.is_end()) return blocks;
        blocks += batch.blocks.size();
    }
}

// Every position as read_dense takes them: the arrays, then a grid of the smallest index
// type in XYZ order.
std::size_t read_dense_grid(std::unique_ptr<SchematicInputStream> stream) {
    auto arrays = stream->take_arrays();
    if (!arrays) {
        std::fprintf(stderr, "error: %s\n", arrays.error().c_str());
        std::exit(1);
    }
    const std::size_t volume = arrays->box().volume();
    const std::size_t states = arrays->states().size();
    const auto fill = [&]<typename T>(T) {
        std::vector<T> grid(volume);
        arrays->fill_grid(AxisOrder::XYZ, grid.data());
        return grid.size();
    };
    if (states <= 256) return fill(std::uint8_t{});
    if (states <= 65536) return fill(std::uint16_t{});
    return fill(std::uint32_t{});
}

std::unique_ptr<ByteSource> gzip_pipeline(const Bytes& gz) {
    return decompressing(std::make_unique<BytesSource>(gz));
}

// zlib alone: the floor for any reader of the file.
void inflate_all(const Bytes& gz) {
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) std::exit(1);
    Bytes out(1 << 16);
    stream.next_in = const_cast<Bytef*>(gz.data());
    stream.avail_in = static_cast<uInt>(gz.size());
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        status = inflate(&stream, Z_NO_FLUSH);
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END) std::exit(1);
}

// ISA-L alone through the stage's inflater, where the build has it: the floor with ISA-L.
const InflaterKind* isal_kind() {
    for (const InflaterKind& kind : inflaters()) {
        if (kind.library.starts_with("ISA-L")) return &kind;
    }
    return nullptr;
}

void inflate_all_with(const InflaterKind& kind, const Bytes& gz) {
    // testing::gzip writes the bare 10-byte header.
    constexpr std::size_t kHeader = 10;
    const auto inflater = kind.create();
    Bytes out(1 << 16);
    std::span<const std::uint8_t> input(gz.data() + kHeader, gz.size() - kHeader);
    while (true) {
        const auto step = inflater->inflate(input, out);
        if (!step) std::exit(1);
        if (step->finished) return;
        input = input.subspan(step->consumed);
    }
}

void report(const char* name, const Bytes& bytes, const Make& named) {
    const Make any = new_detecting_stream;
    const Bytes gz = testing::gzip(bytes);
    std::size_t blocks = 0;
    const double memory = best_of_three(
        [&] { blocks = read_all_blocks(named(std::make_unique<BytesSource>(bytes))); });
    const double floor = best_of_three([&] { inflate_all(gz); });
    const InflaterKind* isal = isal_kind();
    const double isal_floor = isal ? best_of_three([&] { inflate_all_with(*isal, gz); }) : 0;
    char isal_cell[32] = "-";
    if (isal) std::snprintf(isal_cell, sizeof isal_cell, "%.3f", isal_floor);
    const double through_gzip = best_of_three([&] { read_all_blocks(named(gzip_pipeline(gz))); });
    const double dense = best_of_three([&] { read_dense_grid(named(gzip_pipeline(gz))); });
    char dense_isal[32] = "-";
    if (isal) std::snprintf(dense_isal, sizeof dense_isal, "%.2f", dense / isal_floor);
    const double detected = best_of_three([&] { read_all_blocks(any(gzip_pipeline(gz))); });
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(
        "| %s | %.1f | %.1f | %zu | %.1f | %.0f | %.3f | %.3f | %s | %.3f | %.3f | %s | %.0f%% | "
        "%.2f | %.2f | %.0f |\n",
        name, bytes.size() / 1e6, gz.size() / 1e6, blocks, blocks / memory / 1e6,
        bytes.size() / memory / 1e6, memory, floor, isal_cell, through_gzip, dense, dense_isal,
        100 * floor / through_gzip, through_gzip / floor, detected / through_gzip,
        usage.ru_maxrss / 1024.0);
}

// The reader the format table names for a key.
Make maker(const char* key) {
    return find_format(key)->open;
}

// Runs one case in a child process, so that its peak memory is its own. The input is
// generated in the child and counts toward that peak.
void in_child(const std::function<void()>& work) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        work();
        std::fflush(stdout);
        std::_Exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
}

}  // namespace

// Usage: readers_bench [FORMAT...], FORMAT one of sponge, structure, qbr, litematica, mcedit
// (default: all).
int main(int argc, char** argv) {
    const std::vector<std::string> chosen(argv + 1, argv + argc);
    const auto wanted = [&](const std::string& name) {
        return chosen.empty() || std::ranges::find(chosen, name) != chosen.end();
    };
    std::printf("The gzip stage of this build inflates with %s.\n\n",
                std::string(inflate_library()).c_str());
    std::printf(
        "| format | MB | gzip MB | blocks | M blocks/s | MB/s | in memory s | inflate s | "
        "ISA-L inflate s | through gzip s | dense through gzip s | dense / ISA-L | inflate share | "
        "/ inflate | AUTO / named | peak RSS MB |\n"
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    if (wanted("sponge"))
        in_child([] { report("Sponge", sponge_file(256, 300), maker("SPONGE")); });
    if (wanted("structure")) {
        in_child([] { report("structure", structure_file(256, 300), maker("MOJANG")); });
    }
    if (wanted("qbr")) in_child([] { report("QBR", qbr_file(256, 300), maker("QBR")); });
    if (wanted("litematica")) {
        in_child([] { report("Litematica", litematica_file(256, 300), maker("LITEMATICA")); });
    }
    if (wanted("mcedit")) in_child([] { report("MCEdit", mcedit_file(256), maker("MCEDIT")); });
    return 0;
}
