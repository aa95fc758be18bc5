#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/boundary.hpp"
#include "stream/file_contents.hpp"

namespace qubra {

// Biomes as a Sponge file stores them: a palette of the names some position holds (numbered
// in the order of `Biomes::palette`) and a VarInt per entry.
struct SpongeBiomeData {
    std::vector<std::string> names;  // by number
    std::vector<std::uint8_t> data;
    // Version 2 only: the columns whose biome changes along y; each keeps its lowest biome.
    std::uint64_t varying_columns = 0;
};

// Both take biomes that cover the box (not empty).

// Version 3: one entry per position, x fastest, then z, then y.
SpongeBiomeData sponge_biomes_3d(const Biomes& biomes, const Boundary& box);
// Version 2: one entry per column, x fastest, then z.
SpongeBiomeData sponge_biomes_2d(const Biomes& biomes, const Boundary& box);

}  // namespace qubra
