/*
 * Gathers what a schematic stream yields into one SchematicContents that writers take: the blocks
 * become a palette and an IndexGrid of YZX-ordered indices. When the stream gives a second layer,
 * both layers are merged into one palette; otherwise variant palettes are indexed alongside the
 * first. gather_contents pulls each part from the stream in a fixed order and stops at the first
 * failure. check_contents then tests the sizes and index ranges writers rely on, and index_counts,
 * which uses grid values directly as positions in its result, needs those checks to have passed.
 */
#include "formats/schematic_contents.hpp"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <unordered_map>

#include "common/axis_order.hpp"
#include "decoded/block_arrays.hpp"

namespace qubra {

// The width follows the largest index the palette can need, palette_size - 1: up to 256 states fit
// a byte, 257 to 65536 take two bytes (300 states give a uint16_t grid), and anything larger takes
// four.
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
    // fill_grid writes straight into the vector of whichever width zeros chose, so the palette
    // size must be known before the grid is made.
    grid.visit([&](auto& values) { arrays.fill_grid(AxisOrder::YZX, values.data()); });
    return {std::move(palette), std::move(grid)};
}

// The index of each of `states` in `palette`, the states it lacks appended; air is 0.
std::vector<std::uint32_t> merged_into(std::vector<BlockStateRef>& palette,
                                       const std::vector<BlockStateRef>& states) {
    // Only non-air states are looked up, so every air state in `states` goes to index 0 rather
    // than to an air entry of its own; try_emplace keeps the first of equal palette entries.
    std::unordered_map<BlockStateRef, std::uint32_t, BlockStateRefHash, BlockStateRefEqual> index;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        if (!palette[i]->is_air()) index.try_emplace(palette[i], static_cast<std::uint32_t>(i));
    }
    std::vector<std::uint32_t> result;
    result.reserve(states.size());
    for (const BlockStateRef& state : states) {
        if (state->is_air()) {
            result.push_back(0);
            continue;
        }
        // A state met again, in the palette or earlier in `states`, reuses its index; a new one
        // takes the next free index and is appended, so the palette only grows.
        const auto [found, added] =
            index.try_emplace(state, static_cast<std::uint32_t>(palette.size()));
        if (added) palette.push_back(state);
        result.push_back(found->second);
    }
    return result;
}

struct TwoLayers {
    std::vector<BlockStateRef> palette;
    IndexGrid first;
    IndexGrid second;
    // two_layers never changes it, so no block is the first arrays' state 0.
    std::uint32_t no_block = 0;
};

// Both layers over one palette: the first's states (air, at 0, standing for no block), an
// air state for the air either layer stores, then the second's states the first lacks. The
// arrays are released on return.
TwoLayers two_layers(BlockArrays first, BlockArrays second) {
    TwoLayers layers{first.states(), {}, {}, 0};
    std::vector<BlockStateRef>& palette = layers.palette;
    // Example: first states [air, stone, water] give stored_air 3 and palette [air, stone, water,
    // air]; second states [air, water, kelp] then map to [0, 2, 4], with kelp appended at 4.
    const auto stored_air = static_cast<std::uint32_t>(palette.size());
    palette.push_back(BlockState::air_arc());
    std::vector<std::uint32_t> second_index = merged_into(palette, second.states());
    // One past the second's own indices is the value its stored air is filled with; appending
    // stored_air maps that value onto the shared stored-air state, so in the example second_index
    // becomes [0, 2, 4, 3].
    const auto second_stored_air = static_cast<std::uint32_t>(second_index.size());
    second_index.push_back(stored_air);
    const std::uint64_t volume = first.box().volume();
    layers.first = IndexGrid::zeros(volume, palette.size());
    layers.first.visit(
        [&](auto& values) { first.fill_grid(AxisOrder::YZX, values.data(), stored_air); });
    layers.second = IndexGrid::zeros(volume, palette.size());
    layers.second.visit([&](auto& values) {
        using Index = typename std::remove_reference_t<decltype(values)>::value_type;
        second.fill_grid(AxisOrder::YZX, values.data(), second_stored_air);
        // The second arrays fill the grid with their own indices, which are then rewritten in
        // place through second_index to the shared palette.
        for (Index& value : values)
            value = static_cast<Index>(second_index[value]);
    });
    return layers;
}

struct Variants {
    std::vector<std::vector<BlockStateRef>> palettes;
    std::uint64_t merged = 0;
};

// Each variant palette indexed like the arrays' states. Index 0 (air, and numbers no block
// carries) and an index a variant lacks keep the first palette's state.
Variants variants_by_index(const BlockArrays& arrays, const VariantPalettes& sources) {
    Variants variants;
    const std::vector<BlockStateRef>& first = arrays.states();
    for (const auto& source : sources) {
        // Slots start empty so the first state given for an index can be told from the fallback
        // filled in below.
        std::vector<BlockStateRef> palette(first.size());
        for (const auto& [id, state] : source) {
            const std::uint32_t index = arrays.index_of_number(id);
            if (index == 0) continue;
            BlockStateRef& slot = palette[index];
            if (!slot) {
                slot = state;
            } else if (!BlockStateRefEqual{}(slot, state)) {
                ++variants.merged;
            }
        }
        for (std::size_t i = 0; i < first.size(); ++i) {
            if (!palette[i]) palette[i] = first[i];
        }
        variants.palettes.push_back(std::move(palette));
    }
    return variants;
}

}  // namespace

std::expected<SchematicContents, std::string> gather_contents(SchematicInputStream& stream) {
    SchematicContents contents;
    // Each call's failure ends gathering with its message, and nothing gathered so far is
    // returned.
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

    auto second_layer = stream.take_second_layer_arrays();
    if (!second_layer) return std::unexpected(std::move(second_layer.error()));
    auto stored_states = stream.stored_states();
    if (!stored_states) return std::unexpected(std::move(stored_states.error()));
    auto variant_palettes = stream.variant_palettes();
    if (!variant_palettes) return std::unexpected(std::move(variant_palettes.error()));

    contents.box = arrays->box();
    // A second layer over another box is refused; with a second layer, variant palettes are not
    // read into the contents.
    if (*second_layer) {
        if (!((*second_layer)->box() == contents.box))
            return std::unexpected(std::string("the second layer was taken before"));
        auto layers = two_layers(std::move(*arrays), std::move(**second_layer));
        contents.palette = std::move(layers.palette);
        contents.grid = std::move(layers.first);
        contents.second_layer = std::move(layers.second);
        contents.no_block = layers.no_block;
    } else {
        // Variants are worked out first because grid_of takes the arrays by value and they are
        // moved away in the next step.
        auto variants = variants_by_index(*arrays, *variant_palettes);
        contents.variant_palettes = std::move(variants.palettes);
        contents.merged_variants = variants.merged;
        auto [palette, grid] = grid_of(std::move(*arrays));
        contents.palette = std::move(palette);
        contents.grid = std::move(grid);
    }
    contents.stored_states = std::move(*stored_states);
    contents.metadata = std::move(*metadata);
    contents.block_entities = std::move(*block_entities);
    contents.entities = std::move(*entities);
    contents.biomes = std::move(*biomes);
    // source_key stays empty when the stream gives no format key.
    if (const auto key = stream.format_key()) contents.source_key = std::string(*key);
    return contents;
}

std::vector<std::uint64_t> index_counts(const SchematicContents& contents) {
    std::vector<std::uint64_t> counts(contents.palette.size());
    // Each index is used directly as a position in counts, so an index outside the palette would
    // write past the vector; check_contents rules that out.
    contents.grid.visit([&](const auto& values) {
        for (const auto index : values)
            ++counts[index];
    });
    return counts;
}

std::expected<void, std::string> check_contents(const SchematicContents& contents) {
    const std::uint64_t volume = contents.box.volume();
    // Checks run in order and the first failure is returned: grid size, grid indices, second
    // layer, no_block, empty states, variant palettes, then biomes.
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
    const std::uint64_t layer = contents.second_layer.size();
    // An empty second layer means one layer and passes; otherwise it must cover the box like the
    // grid.
    if (layer != 0 && layer != volume)
        return std::unexpected("the second layer holds " + std::to_string(layer) +
                               " indices for a box of " + std::to_string(volume) + " positions");
    const bool layer_in_palette = contents.second_layer.visit([&](const auto& values) {
        return std::ranges::all_of(values, [&](auto index) { return index < states; });
    });
    if (!layer_in_palette)
        return std::unexpected(std::string("a second layer index lies outside the palette"));
    if (contents.no_block && *contents.no_block >= states)
        return std::unexpected(std::string("the index of no block lies outside the palette"));
    for (const BlockStateRef& state : contents.palette) {
        if (!state) return std::unexpected(std::string("the palette holds an empty state"));
    }
    for (const auto& variant : contents.variant_palettes) {
        if (variant.size() != states)
            return std::unexpected("a variant palette holds " + std::to_string(variant.size()) +
                                   " states for a palette of " + std::to_string(states));
        if (!std::ranges::all_of(variant, [](const BlockStateRef& state) { return bool(state); }))
            return std::unexpected(std::string("a variant palette holds an empty state"));
    }
    const Biomes& biomes = contents.biomes;
    // Having no biomes at all is accepted; once any are given they must cover every position.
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
