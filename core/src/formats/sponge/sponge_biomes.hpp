#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/boundary.hpp"
#include "nbt/nbt_value.hpp"
#include "stream/file_contents.hpp"

namespace qubra {

// The biomes of a Sponge schematic, moved out of the document at the header step and decoded
// only when asked, so that a fault in them fails only that call.
//
// Version 2 stores one biome per column: `BiomePalette` (name -> Int) and `BiomeData` (a
// VarInt per (x, z), x fastest), the same over every y. Version 3 stores one per position in
// the `Biomes` container (`Palette` and `Data`, x fastest, then z, then y), like its blocks.
class SpongeBiomes {
  public:
    // Whether the header step keeps this entry whole: the biome entries at the root or in
    // version 3's "Schematic".
    static bool kept_whole(std::string_view name, std::size_t depth);
    // Moves the biome entries out of the compound holding the sizes.
    static SpongeBiomes take_from(NbtCompound& schematic);

    // Empty when the file holds none.
    std::expected<Biomes, std::string> decode(const Boundary& box) const;

  private:
    std::optional<NbtValue> container_;  // version 3's "Biomes"
    std::optional<NbtValue> palette_;    // version 2's "BiomePalette"
    std::optional<NbtValue> data_;       // version 2's "BiomeData"
};

}  // namespace qubra
