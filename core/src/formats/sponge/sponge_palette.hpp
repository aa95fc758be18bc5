#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "formats/schematic_contents.hpp"

namespace qubra {

// The block palette a Sponge file gets from a grid: one entry per state some position holds,
// as its text, numbered by how many positions hold it (most first, ties in palette order), so
// that the commonest states take one VarInt byte each. Every air state shares one
// "minecraft:air" entry, as WorldEdit writes air; equal states share one entry too.
class SpongePalette {
  public:
    // Fails when a state has no text that reads back as the same state.
    static std::expected<SpongePalette, std::string> of(const SchematicContents& contents,
                                                        std::span<const std::uint64_t> counts);

    // The texts by palette number.
    const std::vector<std::string>& texts() const { return texts_; }
    // The byte count of the VarInt data over the whole grid.
    std::uint64_t data_size() const { return data_size_; }
    // Writes the grid's VarInts (x fastest, then z, then y: the grid's own order) into `out`,
    // which holds data_size() bytes.
    void encode(const IndexGrid& grid, std::span<std::uint8_t> out) const;

  private:
    std::vector<std::string> texts_;
    std::vector<std::uint32_t> number_of_;  // by grid index; 0 for indices no position holds
    std::uint64_t data_size_ = 0;
};

}  // namespace qubra
