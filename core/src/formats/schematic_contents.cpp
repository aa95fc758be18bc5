#include "formats/schematic_contents.hpp"

#include <limits>

#include "common/axis_order.hpp"
#include "decoded/block_arrays.hpp"

namespace qubra {

IndexGrid IndexGrid::zeros(std::uint64_t volume, std::size_t palette_size) {
    if (palette_size <= std::numeric_limits<std::uint8_t>::max() + 1u)
        return IndexGrid(std::vector<std::uint8_t>(volume));
    if (palette_size <= std::numeric_limits<std::uint16_t>::max() + 1u)
        return IndexGrid(std::vector<std::uint16_t>(volume));
    return IndexGrid(std::vector<std::uint32_t>(volume));
}

namespace {

// Fills the grid from the arrays, which are released on return.
std::pair<std::vector<BlockStateRef>, IndexGrid> grid_of(BlockArrays arrays) {
    std::vector<BlockStateRef> palette = arrays.states();
    IndexGrid grid = IndexGrid::zeros(arrays.box().volume(), palette.size());
    grid.visit([&](auto& values) { arrays.fill_grid(AxisOrder::YZX, values.data()); });
    return {std::move(palette), std::move(grid)};
}

}  // namespace

std::expected<SchematicContents, std::string> gather_contents(SchematicInputStream& stream) {
    SchematicContents contents;
    auto metadata = stream.metadata();
    if (!metadata) return std::unexpected(std::move(metadata.error()));
    auto block_entities = stream.block_entities();
    if (!block_entities) return std::unexpected(std::move(block_entities.error()));
    auto entities = stream.entities();
    if (!entities) return std::unexpected(std::move(entities.error()));
    auto biomes = stream.biomes();
    if (!biomes) return std::unexpected(std::move(biomes.error()));
    auto arrays = stream.take_arrays();
    if (!arrays) return std::unexpected(std::move(arrays.error()));

    contents.box = arrays->box();
    auto [palette, grid] = grid_of(std::move(*arrays));
    contents.palette = std::move(palette);
    contents.grid = std::move(grid);
    contents.metadata = std::move(*metadata);
    contents.block_entities = std::move(*block_entities);
    contents.entities = std::move(*entities);
    contents.biomes = std::move(*biomes);
    if (const auto key = stream.format_key()) contents.source_key = std::string(*key);
    return contents;
}

std::vector<std::uint64_t> index_counts(const SchematicContents& contents) {
    std::vector<std::uint64_t> counts(contents.palette.size());
    contents.grid.visit([&](const auto& values) {
        for (const auto index : values)
            ++counts[index];
    });
    return counts;
}

std::expected<void, std::string> check_contents(const SchematicContents& contents) {
    const std::uint64_t volume = contents.box.volume();
    if (contents.grid.size() != volume)
        return std::unexpected("the grid holds " + std::to_string(contents.grid.size()) +
                               " indices for a box of " + std::to_string(volume) + " positions");
    const std::size_t states = contents.palette.size();
    const bool in_palette = contents.grid.visit([&](const auto& values) {
        for (const auto index : values) {
            if (index >= states) return false;
        }
        return true;
    });
    if (!in_palette) return std::unexpected(std::string("a grid index lies outside the palette"));
    for (const BlockStateRef& state : contents.palette) {
        if (!state) return std::unexpected(std::string("the palette holds an empty state"));
    }
    const Biomes& biomes = contents.biomes;
    if (biomes.indices.empty()) return {};
    if (biomes.indices.size() != volume)
        return std::unexpected("the biomes hold " + std::to_string(biomes.indices.size()) +
                               " indices for a box of " + std::to_string(volume) + " positions");
    for (const auto index : biomes.indices) {
        if (index >= biomes.palette.size())
            return std::unexpected(std::string("a biome index lies outside the biome palette"));
    }
    return {};
}

}  // namespace qubra
