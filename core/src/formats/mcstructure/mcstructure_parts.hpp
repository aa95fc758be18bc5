#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "common/boundary.hpp"
#include "nbt/nbt_value.hpp"
#include "stream/file_contents.hpp"

namespace qubra {

// The block entities and entities of a Bedrock structure file, moved out of the document once
// the blocks are decoded and turned into values only when asked.
//
// Block entities: the `block_position_data` compound of the default palette, keyed by a
// position's index in the file's order (z fastest, then y, then x) written in decimal; an
// entry's `block_entity_data` compound is the block entity (entries without one, holding only
// `tick_queue_data`, are none), `id` from it; data is it without `id`, `x`, `y` and `z` (the
// world position the game saved). Entities: the `entities` list of the `structure` compound,
// `Pos` (Floats in the world, NaN and infinities kept, made relative to the box by taking
// away the structure's world origin, as the blocks are) and `identifier`; data is the compound
// without those two.
class McstructureParts {
  public:
    static McstructureParts take_from(NbtCompound& structure, NbtCompound& default_palette);

    // Each list once: its values are moved out of what was kept.
    std::expected<std::vector<BlockEntity>, std::string> take_block_entities(const Boundary& box);
    std::expected<std::vector<Entity>, std::string> take_entities(
        const std::array<std::int32_t, 3>& origin);

  private:
    std::optional<NbtValue> block_position_data_;
    std::optional<NbtValue> entities_;
};

}  // namespace qubra
