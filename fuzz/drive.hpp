#pragma once

// Drives a stream the way the Python reader does (boundary, then bulks of 1024 until the end
// or an error) and stops the process on any broken promise, so the fuzzer reports it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/state_text.hpp"
#include "decoded/decoded_blocks.hpp"
#include "io/bytes_source.hpp"
#include "stream/schematic_input_stream.hpp"

namespace qubra::fuzz {

inline void require(bool condition) {
    if (!condition) std::abort();
}

inline std::unique_ptr<ByteSource> source_of(const std::uint8_t* data, std::size_t size) {
    return std::make_unique<BytesSource>(std::vector<std::uint8_t>(data, data + size));
}

// Inside the box, in exact arithmetic: min <= coordinate <= min + size - 1.
inline bool inside(const Boundary& box, const BlockPosition& position) {
    const auto axis = [](std::int32_t min, std::uint32_t size, std::int32_t coordinate) {
        return coordinate >= min &&
               static_cast<std::int64_t>(coordinate) < static_cast<std::int64_t>(min) + size;
    };
    return axis(box.min_x, box.d_x, position.x) && axis(box.min_y, box.d_y, position.y) &&
           axis(box.min_z, box.d_z, position.z);
}

inline void drive(SchematicInputStream& stream) {
    constexpr std::size_t kBulk = 1024;
    // A few bytes can validly describe billions of blocks; past this many the input has
    // shown what it can, since every bulk is bounded anyway.
    constexpr std::size_t kEnoughBlocks = 1'000'000;
    const BoundaryResult boundary = stream.boundary();
    std::size_t bulks = 0;
    std::size_t blocks = 0;
    while (true) {
        NextBatch next = stream.read_next(kBulk);
        if (!next) {
            // An error is final.
            require(!stream.read_next(kBulk).has_value());
            require(!stream.read_to_end_into_vec().has_value());
            return;
        }
        if (!*next) {
            // The end repeats.
            const NextBatch again = stream.read_next(kBulk);
            require(again.has_value() && !again->has_value());
            return;
        }
        require((*next)->size() <= kBulk);
        blocks += (*next)->size();
        if (blocks > kEnoughBlocks) return;
        if (boundary && *boundary) {
            for (const Block& block : **next) {
                require(inside(**boundary, block.position));
                require(!block.state->is_air());
            }
        }
        // Undecided detection may return empty bulks for a while, but not forever.
        require(++bulks < 100'000'000);
    }
}

// Takes every block as arrays, as read_dense and read_sparse do, and checks what they promise:
// air first, the other states sorted by text, each block inside the box with an index of a
// state, and nothing left in the stream afterwards.
inline void drive_arrays(SchematicInputStream& stream) {
    constexpr std::uint64_t kEnoughBlocks = 1'000'000;
    // A QBR run of a few bytes can validly fill a box of billions of positions, and arrays
    // hold every block; the fuzzer's memory limit would take that for a fault.
    constexpr std::uint64_t kLargestBox = 1 << 24;
    constexpr std::uint64_t kLargestGrid = 1 << 16;
    const BoundaryResult boundary = stream.boundary();
    if (boundary && *boundary && (*boundary)->volume() > kLargestBox) return;
    auto arrays = stream.take_arrays();
    if (!arrays) {
        require(!stream.take_arrays().has_value());
        require(!stream.read_next(1024).has_value());
        return;
    }
    const NextBatch after = stream.read_next(1024);
    require(after.has_value() && !after->has_value());
    const auto& states = arrays->states();
    require(!states.empty() && states[0]->is_air());
    for (std::size_t i = 1; i < states.size(); ++i) {
        require(!states[i]->is_air());
        require(i == 1 || state_text(*states[i - 1]) < state_text(*states[i]));
    }
    const std::uint64_t count = arrays->count();
    if (count > kEnoughBlocks) return;
    std::vector<std::int32_t> positions(3 * count);
    std::vector<std::uint32_t> indices(count);
    arrays->fill_list(positions.data(), indices.data());
    const Boundary& box = arrays->box();
    for (std::uint64_t i = 0; i < count; ++i) {
        require(inside(box, {positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]}));
        require(indices[i] >= 1 && indices[i] < states.size());
    }
    if (box.volume() > kLargestGrid) return;
    std::vector<std::uint32_t> grid(box.volume());
    arrays->fill_grid(AxisOrder::YZX, grid.data());
    require(static_cast<std::uint64_t>(std::count_if(
                grid.begin(), grid.end(), [](std::uint32_t index) { return index != 0; })) ==
            count);
}

// Reads an input both ways, each through a stream of its own.
template <typename Open>
void drive_both_ways(Open open) {
    drive(*open());
    drive_arrays(*open());
}

}  // namespace qubra::fuzz
