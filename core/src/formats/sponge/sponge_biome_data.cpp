#include "formats/sponge/sponge_biome_data.hpp"

#include "common/var_int.hpp"

namespace qubra {

namespace {

// Where position (x, y, z) of the box lies among the biome indices: x slowest, then y, then z.
struct XyzIndex {
    std::uint64_t h, l;
    std::uint64_t operator()(std::uint64_t x, std::uint64_t y, std::uint64_t z) const {
        return (x * h + y) * l + z;
    }
};

// Walks the entries a file stores (x fastest, then z, then y over `layers` layers) and
// hands each its biome index.
template <typename Visit>
void walk(const Boundary& box, std::uint64_t layers, Visit visit) {
    const XyzIndex at{box.d_y, box.d_z};
    for (std::uint64_t y = 0; y < layers; ++y) {
        for (std::uint64_t z = 0; z < box.d_z; ++z) {
            for (std::uint64_t x = 0; x < box.d_x; ++x)
                visit(at(x, y, z));
        }
    }
}

// Numbers the names the walked entries use and writes their VarInts.
SpongeBiomeData encode(const Biomes& biomes, const Boundary& box, std::uint64_t layers) {
    constexpr std::uint32_t kUnused = UINT32_MAX;
    std::vector<std::uint32_t> number_of(biomes.palette.size(), kUnused);
    walk(box, layers, [&](std::uint64_t at) { number_of[biomes.indices[at]] = 0; });
    SpongeBiomeData result;
    for (std::size_t index = 0; index < number_of.size(); ++index) {
        if (number_of[index] == kUnused) continue;
        number_of[index] = static_cast<std::uint32_t>(result.names.size());
        result.names.push_back(biomes.palette[index]);
    }
    result.data.reserve(static_cast<std::size_t>(box.d_x) * box.d_z * layers);
    walk(box, layers,
         [&](std::uint64_t at) { append_var_int(result.data, number_of[biomes.indices[at]]); });
    return result;
}

}  // namespace

SpongeBiomeData sponge_biomes_3d(const Biomes& biomes, const Boundary& box) {
    return encode(biomes, box, box.d_y);
}

SpongeBiomeData sponge_biomes_2d(const Biomes& biomes, const Boundary& box) {
    SpongeBiomeData result = encode(biomes, box, 1);
    const XyzIndex at{box.d_y, box.d_z};
    for (std::uint64_t x = 0; x < box.d_x; ++x) {
        for (std::uint64_t z = 0; z < box.d_z; ++z) {
            const std::uint32_t lowest = biomes.indices[at(x, 0, z)];
            for (std::uint64_t y = 1; y < box.d_y; ++y) {
                if (biomes.indices[at(x, y, z)] != lowest) {
                    ++result.varying_columns;
                    break;
                }
            }
        }
    }
    return result;
}

}  // namespace qubra
