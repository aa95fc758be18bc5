// Decode rates of each reader over generated decompressed input held in memory: named
// type versus detection, blocks per second and MB/s of input, and peak memory.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "generators.hpp"
#include "io/bytes_source.hpp"
#include "nbt/nbt_reader.hpp"
#include "stream/any_reader.hpp"
#include "stream/mojang_reader.hpp"
#include "stream/qbr_reader.hpp"
#include "stream/sponge_reader.hpp"

using namespace qubra;
using namespace qubra::bench;

namespace {

using Make = std::function<std::unique_ptr<SchematicInputStream>(std::unique_ptr<ByteSource>)>;

double seconds(const std::vector<std::uint8_t>& bytes, const Make& make, std::size_t& blocks) {
    const auto start = std::chrono::steady_clock::now();
    auto stream = make(std::make_unique<BytesSource>(bytes));
    blocks = 0;
    while (true) {
        auto next = stream->read_next(1024);
        if (!next) {
            std::fprintf(stderr, "error: %s\n", next.error().c_str());
            std::exit(1);
        }
        if (!*next) break;
        blocks += (*next)->size();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(const char* name, const std::vector<std::uint8_t>& bytes, const Make& named) {
    const Make any = [](std::unique_ptr<ByteSource> source) {
        return AnySchematicInputStream::new_from_known(std::move(source));
    };
    std::size_t blocks = 0;
    const double named_seconds = seconds(bytes, named, blocks);
    const double any_seconds = seconds(bytes, any, blocks);
    std::printf(
        "%-10s %6.1f MB  %9zu blocks  named %6.1f M blocks/s %7.1f MB/s   AUTO %6.1f M blocks/s  "
        "AUTO/named %.2f\n",
        name, bytes.size() / 1e6, blocks, blocks / named_seconds / 1e6,
        bytes.size() / named_seconds / 1e6, blocks / any_seconds / 1e6,
        any_seconds / named_seconds);
}

template <typename Stream>
Make maker() {
    return [](std::unique_ptr<ByteSource> source) {
        return std::make_unique<Stream>(std::move(source));
    };
}

void report_tree(const char* name, const std::vector<std::uint8_t>& bytes) {
    const auto start = std::chrono::steady_clock::now();
    if (!read_nbt_document(std::make_unique<BytesSource>(bytes))) std::exit(1);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-10s NBT tree reader alone: %.0f MB/s\n", name, bytes.size() / elapsed / 1e6);
}

// Runs one case in a child process, so that its peak memory is its own. The input is
// generated in the child and counts toward that peak.
void in_child(const std::function<void()>& work) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        work();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("           peak RSS %.0f MB (the input held in memory included)\n",
                    usage.ru_maxrss / 1024.0);
        std::fflush(stdout);
        std::_Exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
}

}  // namespace

int main() {
    in_child([] {
        const auto sponge = sponge_file(256, 300);
        report_tree("sponge", sponge);
        report("sponge", sponge, maker<SpongeSchematicInputStream>());
    });
    in_child(
        [] { report("structure", structure_file(256, 300), maker<MojangSchematicInputStream>()); });
    in_child([] { report("qbr", qbr_file(256, 300), maker<QBRSchematicInputStream>()); });
    return 0;
}
