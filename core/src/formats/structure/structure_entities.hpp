#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "common/boundary.hpp"
#include "nbt/nbt_event_parser.hpp"
#include "nbt/nbt_event_tree.hpp"
#include "nbt/nbt_value.hpp"
#include "stream/file_contents.hpp"

namespace qubra {

// The block entities and entities of a structure file, gathered from the events the reader
// takes anyway (no second pass, the block reads unchanged) and turned into values only when
// asked.
//
// Block entities: a block entry's `nbt` compound, at the entry's position (the one its block
// has), `id` from the compound; data is the compound without `id`. Entities: the entries of
// an `entities` list met outside the other lists: `pos` (Doubles, relative to the box like
// the blocks), `nbt` with its `id`; data is `nbt` without `id`. `blockPos` is not kept: the
// game only tests it against a placement's bounds, and it is `pos` rounded down or, for a
// hanging entity, the block it hangs on, which its `nbt` states too.
class StructureParts {
  public:
    // An event the reader met outside the lists it reacts to: it may begin an `entities` list.
    void see_outside(const NbtEvent& event, NbtEventParser& parser);
    // Any other event the reader takes.
    void see(const NbtEvent& event, NbtEventParser& parser);
    // Whether an `entities` list is being gathered: its block entries must come as events.
    bool gathering_entities() const { return entity_list_.building(); }
    // The event that begins a block entry's `nbt` compound.
    void begin_block_nbt(const NbtEvent& event, NbtEventParser& parser);
    // A block entry ends; its `nbt`, if it had one, is a block entity at its position.
    void end_block_entry(std::optional<std::array<std::int32_t, 3>> position);

    // Each list once: its values are moved out of what was kept.
    std::expected<std::vector<BlockEntity>, std::string> take_block_entities(
        const std::optional<Boundary>& box);
    std::expected<std::vector<Entity>, std::string> take_entities();

  private:
    struct KeptBlockEntity {
        std::optional<std::array<std::int32_t, 3>> position;
        NbtValue nbt;
    };
    void feed(const NbtEvent& event, NbtEventParser& parser);

    NbtEventTree entity_list_;
    NbtEventTree block_nbt_;
    std::optional<NbtValue> entry_nbt_;  // the `nbt` of the block entry being read
    std::vector<KeptBlockEntity> block_entities_;
    std::vector<NbtValue> entity_lists_;  // every `entities` list, in file order
};

}  // namespace qubra
