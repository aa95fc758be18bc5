#pragma once

#include <cstdint>
#include <vector>

#include "formats/schematic_contents.hpp"

namespace qubra {

// How many positions of the grid hold each palette index: which states a written palette
// needs, and how many blocks (positions that are not air) a file states it holds.
std::vector<std::uint64_t> state_counts(const SchematicContents& contents);

// The positions holding a state that is not air.
std::uint64_t block_count(const SchematicContents& contents,
                          const std::vector<std::uint64_t>& counts);

}  // namespace qubra
