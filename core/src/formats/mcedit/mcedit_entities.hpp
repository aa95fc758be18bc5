#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/boundary.hpp"
#include "nbt/nbt_value.hpp"
#include "stream/file_contents.hpp"

namespace qubra {

// The tile entity and entity lists of an MCEdit file, moved out of the document once the
// blocks are decoded and turned into values only when asked.
//
// Block entities: `TileEntities`, `x`, `y`, `z` (Ints, already relative to the box, whose
// corner is at 0, 0, 0) and `id`; data is the compound without those four. Entities:
// `Entities`, `Pos` (Doubles, relative to the box as MCEdit and Schematica write them: 47
// of the corpus's 50 lie in their box, the rest just beside it) and `id`; data is the
// compound without `Pos` and `id`.
class MCEditParts {
  public:
    // Whether the document keeps this entry whole: the two root lists.
    static bool kept_whole(std::string_view name, std::size_t depth);
    // Moves the lists out of the root compound.
    static MCEditParts take_from(NbtCompound& schematic);

    // Each list once: its values are moved out of what was kept.
    std::expected<std::vector<BlockEntity>, std::string> take_block_entities(
        const std::optional<Boundary>& box);
    std::expected<std::vector<Entity>, std::string> take_entities();

  private:
    std::optional<NbtValue> block_entities_;
    std::optional<NbtValue> entities_;
};

}  // namespace qubra
