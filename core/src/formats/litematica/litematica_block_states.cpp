#include "formats/litematica/litematica_block_states.hpp"

#include "formats/litematica/packed_indices.hpp"

namespace qubra {

namespace {

// Calls `f` with the palette index of each position of `box` (inside the contents' box) in
// the grid's order: the whole grid in one run, a part of it row by row along x.
template <typename F>
void for_each_index(const SchematicContents& contents, const Boundary& box, F f) {
    const Boundary& whole = contents.box;
    if (box == whole) {
        contents.grid.visit([&](const auto& values) {
            for (const auto value : values)
                f(value);
        });
        return;
    }
    if (box.volume() == 0) return;
    const auto offset = [](std::int32_t value, std::int32_t min) {
        return static_cast<std::uint64_t>(std::int64_t{value} - min);
    };
    const std::uint64_t x0 = offset(box.min_x, whole.min_x);
    const std::uint64_t y0 = offset(box.min_y, whole.min_y);
    const std::uint64_t z0 = offset(box.min_z, whole.min_z);
    contents.grid.visit([&](const auto& values) {
        for (std::uint64_t y = 0; y < box.d_y; ++y) {
            for (std::uint64_t z = 0; z < box.d_z; ++z) {
                const std::uint64_t start = ((y0 + y) * whole.d_z + z0 + z) * whole.d_x + x0;
                for (std::uint64_t x = 0; x < box.d_x; ++x)
                    f(values[start + x]);
            }
        }
    });
}

}  // namespace

std::vector<std::uint64_t> region_state_counts(const SchematicContents& contents,
                                               const Boundary& box) {
    std::vector<std::uint64_t> counts(contents.palette.size(), 0);
    for_each_index(contents, box, [&](const auto index) { ++counts[index]; });
    return counts;
}

LitematicaBlockStates litematica_block_states(const SchematicContents& contents,
                                              const Boundary& box,
                                              const std::vector<std::uint64_t>& counts) {
    LitematicaBlockStates states{{BlockState::air_arc()}, {}};
    // The written index of each palette index: the walk below looks nothing up.
    std::vector<std::uint32_t> index_of(contents.palette.size(), 0);
    for (std::size_t i = 0; i < contents.palette.size(); ++i) {
        if (counts[i] == 0 || contents.palette[i]->is_air()) continue;
        index_of[i] = static_cast<std::uint32_t>(states.palette.size());
        states.palette.push_back(contents.palette[i]);
    }
    IndexPacker packer(box.volume(), litematica_index_bits(states.palette.size()));
    for_each_index(contents, box, [&](const auto index) { packer.push(index_of[index]); });
    states.words = packer.take();
    return states;
}

}  // namespace qubra
