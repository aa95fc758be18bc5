#pragma once

// Drives a stream the way the Python reader does (boundary, then bulks of 1024 until the end
// or an error) and stops the process on any broken promise, so the fuzzer reports it.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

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

}  // namespace qubra::fuzz
