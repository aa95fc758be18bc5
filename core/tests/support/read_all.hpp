#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "stream/schematic_input_stream.hpp"

namespace qubra::testing {

using Seen = std::vector<std::pair<BlockPosition, std::string>>;

// Every block a stream hands out through bulks of at most n, as (position, name).
inline Seen read_all(SchematicInputStream& stream, std::size_t n = 4096) {
    Seen seen;
    while (true) {
        auto next = stream.read_next(n);
        EXPECT_TRUE(next.has_value()) << next.error();
        if (!next || !*next) return seen;
        EXPECT_LE((*next)->size(), n);
        for (const Block& block : **next)
            seen.emplace_back(block.position, block.state->name());
    }
}

}  // namespace qubra::testing
