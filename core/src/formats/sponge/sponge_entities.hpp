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

// The block entity and entity lists of a Sponge schematic, moved out of the document at the
// header step and turned into values only when asked, so that a fault in them fails only
// the call that meets it.
//
// Block entities: version 3's `Blocks.BlockEntities` (`Pos`, `Id`, `Data`: data is `Data`),
// else `BlockEntities` or `TileEntities` (real files use either name in either version; data
// is the compound without `Pos` and `Id`). `Pos` is already relative to the box.
// Entities: `Entities` (`Pos` Doubles, `Id`; data as for block entities). Version 3 stores
// `Pos` relative to the box; versions 1 and 2 as WorldEdit writes them, in world
// coordinates (every corpus file with entities does), so the `Offset` is subtracted.
class SpongeParts {
  public:
    // Whether the header step keeps this entry whole: the three lists, wherever the layout
    // puts them.
    static bool kept_whole(std::string_view name, std::size_t depth);
    // Moves the lists out of the compound holding the sizes (and copies the offset).
    static SpongeParts take_from(NbtCompound& schematic);

    // Each list once: its values are moved out of what was kept.
    std::expected<std::vector<BlockEntity>, std::string> take_block_entities(
        const std::optional<Boundary>& box);
    std::expected<std::vector<Entity>, std::string> take_entities();

  private:
    bool nested_ = false;  // the layout of version 3
    std::optional<NbtValue> block_entities_;
    std::optional<NbtValue> entities_;
    std::optional<NbtValue> offset_;
};

}  // namespace qubra
