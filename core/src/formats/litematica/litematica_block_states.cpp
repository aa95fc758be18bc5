#include "formats/litematica/litematica_block_states.hpp"

#include "formats/litematica/packed_indices.hpp"

namespace qubra {

LitematicaBlockStates litematica_block_states(const SchematicContents& contents,
                                              const std::vector<std::uint64_t>& counts) {
    LitematicaBlockStates states{{BlockState::air_arc()}, {}};
    // The written index of each palette index: the walk below looks nothing up.
    std::vector<std::uint32_t> index_of(contents.palette.size(), 0);
    for (std::size_t i = 0; i < contents.palette.size(); ++i) {
        if (counts[i] == 0 || contents.palette[i]->is_air()) continue;
        index_of[i] = static_cast<std::uint32_t>(states.palette.size());
        states.palette.push_back(contents.palette[i]);
    }
    IndexPacker packer(contents.box.volume(), litematica_index_bits(states.palette.size()));
    contents.grid.visit([&](const auto& values) {
        for (const auto value : values)
            packer.push(index_of[value]);
    });
    states.words = packer.take();
    return states;
}

}  // namespace qubra
