#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/boundary.hpp"
#include "nbt/nbt_value.hpp"
#include "stream/file_contents.hpp"

namespace qubra {

// The block entity and entity lists of a Litematica file's regions, moved out of the
// document once its regions are read and turned into values only when asked.
//
// Block entities: each region's `TileEntities`, `x`, `y`, `z` relative to the region's
// minimum corner (where its block indices start), `id` (often absent: then empty); data is the
// compound without those four. Entities: each region's `Entities`, `Pos` (Doubles) relative to the
// region's `Position` corner, `id`; data is the compound without `Pos` and `id`. Both are placed
// into the schematic's coordinates as the region's blocks are. Regions come in file order;
// of several with one name the last counts, as for blocks.
class LitematicaParts {
  public:
    // Whether the document keeps this entry whole: a region's two lists.
    static bool kept_whole(std::string_view name, std::size_t depth);
    // Moves the lists out of the `Regions` compound, already checked by the block step.
    static LitematicaParts take_from(NbtCompound& regions);

    // Each list once: its values are moved out of what was kept.
    std::expected<std::vector<BlockEntity>, std::string> take_block_entities(
        const std::optional<Boundary>& box);
    std::expected<std::vector<Entity>, std::string> take_entities();

  private:
    struct Region {
        std::string name;
        std::array<std::int64_t, 3> position{};  // the `Position` corner
        std::array<std::int64_t, 3> min{};       // the minimum corner
        std::optional<NbtValue> block_entities;
        std::optional<NbtValue> entities;
    };
    std::vector<Region> regions_;
};

}  // namespace qubra
