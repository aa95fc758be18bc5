#pragma once

// Drives a stream the way the Python reader does (boundary, then bulks of 1024 until the end
// or an error) and stops the process on any broken promise, so the fuzzer reports it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/state_text.hpp"
#include "decoded/block_arrays.hpp"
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

// What reading a whole stream gave: its blocks as (x, y, z, state text), sorted, or the error's
// text; none when the input is too large to compare.
using Whole =
    std::optional<std::expected<std::vector<std::tuple<int, int, int, std::string>>, std::string>>;

inline constexpr std::size_t kComparedBlocks = 1 << 16;

inline Whole sorted(std::vector<std::tuple<int, int, int, std::string>> blocks) {
    std::ranges::sort(blocks);
    return blocks;
}

// Blocks as read_full reads them (after the box, when `box_first`).
inline Whole whole_blocks(SchematicInputStream& stream, bool box_first) {
    if (box_first) static_cast<void>(stream.boundary());
    std::vector<std::tuple<int, int, int, std::string>> blocks;
    for (std::size_t bulks = 0; bulks < 100'000'000; ++bulks) {
        NextBatch next = stream.read_next(1024);
        if (!next) return std::unexpected(next.error());
        if (!*next) return sorted(std::move(blocks));
        for (const Block& block : **next) {
            blocks.emplace_back(block.position.x, block.position.y, block.position.z,
                                state_text(*block.state));
        }
        if (blocks.size() > kComparedBlocks) return std::nullopt;
    }
    return std::nullopt;
}

// Blocks as read_dense (the box first) and read_sparse take them.
inline Whole whole_arrays(SchematicInputStream& stream, bool box_first) {
    if (box_first) {
        const BoundaryResult boundary = stream.boundary();
        if (boundary && *boundary && (*boundary)->volume() > (1 << 24)) return std::nullopt;
    }
    auto arrays = stream.take_arrays();
    if (!arrays) return std::unexpected(arrays.error());
    if (arrays->count() > kComparedBlocks) return std::nullopt;
    std::vector<std::int32_t> positions(3 * arrays->count());
    std::vector<std::uint32_t> indices(arrays->count());
    arrays->fill_list(positions.data(), indices.data());
    std::vector<std::tuple<int, int, int, std::string>> blocks;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        blocks.emplace_back(positions[3 * i], positions[3 * i + 1], positions[3 * i + 2],
                            state_text(*arrays->states()[indices[i]]));
    }
    return sorted(std::move(blocks));
}

// Every way of reading a whole input gives the same blocks, or fails with the same text.
template <typename Open>
void require_same_whole(Open open) {
    const Whole blocks = whole_blocks(*open(), false);
    if (!blocks) return;
    // The box first, as drive_arrays does, also bounds the arrays of the other ways.
    const Whole ways[] = {whole_blocks(*open(), true), whole_arrays(*open(), true)};
    for (const Whole& way : ways) {
        if (!way) return;
        require(*way == *blocks);
    }
    const Whole sparse = whole_arrays(*open(), false);
    require(!sparse || *sparse == *blocks);
}

// Reads an input both ways, each through a stream of its own, and checks that they agree.
template <typename Open>
void drive_both_ways(Open open) {
    drive(*open());
    drive_arrays(*open());
    require_same_whole(open);
}

}  // namespace qubra::fuzz
