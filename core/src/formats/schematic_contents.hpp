#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/block_state.hpp"
#include "common/boundary.hpp"
#include "stream/file_contents.hpp"
#include "stream/schematic_input_stream.hpp"

namespace qubra {

// Palette indices over a box, one per position, y slowest, then z, then x: the layout Sponge
// and Litematica store. Held in the narrowest width that fits the palette, so that a grid of
// a few hundred states costs two bytes a position, not four.
class IndexGrid {
  public:
    using Values = std::variant<std::vector<std::uint8_t>, std::vector<std::uint16_t>,
                                std::vector<std::uint32_t>>;

    IndexGrid() = default;
    explicit IndexGrid(Values values) : values_(std::move(values)) {}
    // `volume` zeros, in the narrowest width that holds indices below `palette_size`.
    static IndexGrid zeros(std::uint64_t volume, std::size_t palette_size);

    std::uint64_t size() const {
        return std::visit([](const auto& values) -> std::uint64_t { return values.size(); },
                          values_);
    }
    // Calls `f` with the vector of indices, whatever its width.
    template <typename F>
    decltype(auto) visit(F&& f) const {
        return std::visit(std::forward<F>(f), values_);
    }
    template <typename F>
    decltype(auto) visit(F&& f) {
        return std::visit(std::forward<F>(f), values_);
    }

  private:
    Values values_;
};

// Everything a writer takes: the blocks as a grid of palette indices over the box, and what
// the file holds beside them. Positions of block entities and entities are in the box's
// coordinates, as the readers give them; a writer stores them relative to box.min.
struct SchematicContents {
    Boundary box;
    // Indexed by the grid. palette[0] need not be air; air anywhere reads as no block.
    std::vector<BlockStateRef> palette;
    IndexGrid grid;  // box.volume() indices
    std::vector<BlockEntity> block_entities;
    std::vector<Entity> entities;
    Biomes biomes;
    SchematicMetadata metadata;
    // The key of the format read ("SPONGE", ...); empty for contents built from arrays.
    std::string source_key;

    // What Bedrock's structures hold beyond that; empty for every other source.
    // A second block at each position (water beside a waterlogged block), indexed into the
    // same palette, air where there is none; empty when the source has one layer only.
    IndexGrid second_layer;
    // Set when the source tells air stored as a block from no block at all (the structure
    // void): the positions of either layer holding no block get this index, an air state,
    // and those holding stored air another air state. Every other writer sees air either way.
    std::optional<std::uint32_t> no_block;
    // The source's palette entries where they hold more than a state's text.
    std::vector<StoredState> stored_states;

    // A structure's other palettes (variants), each indexed like `palette`; empty for one.
    std::vector<std::vector<BlockStateRef>> variant_palettes;
    // Source palette entries whose variant differs from another's that the same index stands
    // for (one state in the first palette, two in a variant): each index keeps the first.
    std::uint64_t merged_variants = 0;
};

// Reads every remaining block of a stream and everything beside them. The stream has handed
// out its blocks afterwards. The decoded blocks are released once the grid is filled, so the
// peak is the reader's own plus the grid.
std::expected<SchematicContents, std::string> gather_contents(SchematicInputStream& stream);

// How many positions of the grid hold each palette index (contents checked: every index lies
// in the palette), so that a writer can number, size and skip states before it writes them.
std::vector<std::uint64_t> index_counts(const SchematicContents& contents);

// Checks what every writer relies on: the grid (and the second layer, when any) covers the
// box, its indices lie in the palette, the biome indices (when any) cover the box and lie in
// theirs.
std::expected<void, std::string> check_contents(const SchematicContents& contents);

}  // namespace qubra
