// Fills a 256^3 box through the lazy palette store in YZX order (the order of Sponge block
// data) and reads it back in XYZ order, reporting positions per second for each phase.
#include <chrono>
#include <cstdio>

#include "common/boundary_iterator.hpp"
#include "store/blockstore/lazy_palette_block_store_wrapper.hpp"

using namespace qubra;

int main() {
    constexpr std::uint32_t kSide = 256;
    constexpr std::int32_t kPaletteSize = 300;
    const Boundary box(0, 0, 0, kSide, kSide, kSide);
    // Held as a double so the rate divisions below are done in floating point.
    const double positions = static_cast<double>(box.volume());
    using Clock = std::chrono::steady_clock;

    auto store = LazyPaletteBlockStoreWrapper::empty_fixed_from_size(kSide, kSide, kSide);
    // The store is created before the timer starts, so only the writes are timed.
    const auto fill_start = Clock::now();
    BoundaryIterator fill(box, AxisOrder::YZX);
    std::uint32_t seed = 12345;
    // Positions come in YZX order, and each gets a pseudo-random raw id below 300. A failed write
    // ends the program with status 1.
    while (const auto position = fill.next()) {
        seed = seed * 1664525U + 1013904223U;
        if (!store.set_unknown_block(*position,
                                     static_cast<std::int32_t>((seed >> 8) % kPaletteSize)))
            return 1;
    }
    const double fill_seconds = std::chrono::duration<double>(Clock::now() - fill_start).count();

    // The palette is built after the fill and outside both timings. set_actual_palette gives each
    // id from 0 to 299 a state before any block_at call.
    LazyPaletteBlockStoreWrapper::Palette palette;
    for (std::int32_t id = 0; id < kPaletteSize; ++id) {
        palette[id] = BlockState::create("minecraft:block_" + std::to_string(id),
                                         {{"n", std::to_string(id)}});
    }
    store.set_actual_palette(std::move(palette));

    const auto read_start = Clock::now();
    BoundaryIterator read(box, AxisOrder::XYZ);
    std::size_t found = 0;
    while (const auto position = read.next()) {
        const auto state = store.block_at(*position);
        if (!state) return 1;
        // found counts the positions whose lookup holds a state; an error from block_at ends the
        // program with status 1.
        found += state->has_value();
    }
    const double read_seconds = std::chrono::duration<double>(Clock::now() - read_start).count();

    std::printf("store fill (YZX, set_unknown_block): %.1f M positions/s\n",
                positions / fill_seconds / 1e6);
    std::printf("store read (XYZ, block_at):          %.1f M positions/s (%zu blocks)\n",
                positions / read_seconds / 1e6, found);
    return 0;
}
