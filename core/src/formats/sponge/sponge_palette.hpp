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
    // Room `encode` needs for `positions` positions.
    static std::size_t room_for(std::size_t positions) { return positions * kCodeRoom; }
    // Writes the VarInts of the grid's positions [begin, end) (x fastest, then z, then y: the
    // grid's own order) into `out`, which has room_for(end - begin) bytes; returns how many
    // it wrote.
    std::size_t encode(const IndexGrid& grid, std::uint64_t begin, std::uint64_t end,
                       std::uint8_t* out) const;

  private:
    // A code is stored as one 8-byte word, of which its size counts.
    static constexpr std::size_t kCodeRoom = 8;

    std::vector<std::string> texts_;
    // By grid index: the VarInt's bytes as they are stored, and their count; for a palette
    // of one-byte numbers also the byte alone.
    std::vector<std::uint64_t> code_of_;
    std::vector<std::uint8_t> code_size_of_;
    std::vector<std::uint8_t> byte_of_;
    std::uint64_t data_size_ = 0;
};

}  // namespace qubra
