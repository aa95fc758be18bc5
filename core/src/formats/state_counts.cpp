#include "formats/state_counts.hpp"

namespace qubra {

// Counts how many grid positions hold each palette index, with the counts indexed like
// contents.palette, and sums the counts of states that are not air.
std::vector<std::uint64_t> state_counts(const SchematicContents& contents) {
    std::vector<std::uint64_t> counts(contents.palette.size(), 0);
    contents.grid.visit([&](const auto& values) {
        for (const auto index : values)
            ++counts[index];
    });
    return counts;
}

std::uint64_t block_count(const SchematicContents& contents,
                          const std::vector<std::uint64_t>& counts) {
    std::uint64_t blocks = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        // counts must be indexed like contents.palette, as state_counts makes them.
        if (!contents.palette[i]->is_air()) blocks += counts[i];
    }
    return blocks;
}

}  // namespace qubra
