// The path of read_dense in C++, for profiling one file: open the gzip file (format detected),
// take its arrays and fill a grid of the smallest index type into fresh pages, as NumPy hands
// them out. Prints the seconds of each run.
// Usage: dense_bench FILE [RUNS] [ORDER]   (ORDER one of xyz, xzy, yxz, yzx, zxy, zyx)
#include <sys/mman.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "decoded/block_arrays.hpp"
#include "formats/format_table.hpp"
#include "io/file_source.hpp"

using namespace qubra;

namespace {

constexpr std::array<std::string_view, 6> kOrders = {"xyz", "xzy", "yxz", "yzx", "zxy", "zyx"};

AxisOrder order_of(std::string_view text) {
    for (std::size_t i = 0; i < kOrders.size(); ++i) {
        if (kOrders[i] == text) return static_cast<AxisOrder>(i);
    }
    std::fprintf(stderr, "unknown order %s\n", std::string(text).c_str());
    std::exit(2);
}

// Fresh anonymous pages, unmapped at the end of the run.
class FreshPages {
  public:
    explicit FreshPages(std::size_t bytes)
        : bytes_(bytes == 0 ? 1 : bytes),
          data_(mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {
        if (data_ == MAP_FAILED) std::exit(1);
    }
    ~FreshPages() { munmap(data_, bytes_); }
    FreshPages(const FreshPages&) = delete;
    FreshPages& operator=(const FreshPages&) = delete;
    void* data() const { return data_; }

  private:
    std::size_t bytes_;
    void* data_;
};

double run_once(const char* path, AxisOrder order) {
    const auto start = std::chrono::steady_clock::now();
    auto source = FileSource::open(path);
    if (!source) {
        std::fprintf(stderr, "%s\n", source.error().message.c_str());
        std::exit(1);
    }
    auto stream = open_schematic(std::move(*source), "AUTO");
    if (!stream) {
        std::fprintf(stderr, "%s\n", stream.error().c_str());
        std::exit(1);
    }
    const auto arrays = (*stream)->take_arrays();
    if (!arrays) {
        std::fprintf(stderr, "%s\n", arrays.error().c_str());
        std::exit(1);
    }
    const std::uint64_t volume = arrays->box().volume();
    const std::size_t states = arrays->states().size();
    const std::size_t item = states <= 256 ? 1 : states <= 65536 ? 2 : 4;
    const FreshPages grid(volume * item);
    if (item == 1) arrays->fill_grid(order, static_cast<std::uint8_t*>(grid.data()));
    if (item == 2) arrays->fill_grid(order, static_cast<std::uint16_t*>(grid.data()));
    if (item == 4) arrays->fill_grid(order, static_cast<std::uint32_t*>(grid.data()));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: dense_bench FILE [RUNS] [ORDER]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 1;
    const AxisOrder order = order_of(argc > 3 ? argv[3] : "xyz");
    for (int run = 0; run < runs; ++run)
        std::printf("%.4f s\n", run_once(argv[1], order));
}
