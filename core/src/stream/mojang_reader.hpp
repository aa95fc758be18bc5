#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "nbt/nbt_event_parser.hpp"
#include "store/blockstore/lazy_palette_block_store_wrapper.hpp"
#include "stream/schematic_input_stream.hpp"

namespace qubra {

// Reads the game's structure files in one pass of the NBT event parser, reacting to the
// "size", "palette" and "blocks" lists (names compared in lower case). Block entries are kept
// as (position, palette index) and placed once the whole input, and so the size, is known;
// reads then walk the box in XYZ order.
class MojangSchematicInputStream final : public SchematicInputStream {
  public:
    explicit MojangSchematicInputStream(std::unique_ptr<ByteSource> source);

    ReadOutcome read(Batch& batch, std::size_t n) override;
    BoundaryResult boundary() override;

  private:
    struct Entry {
        std::int32_t x, y, z, state;
    };

    std::expected<void, std::string> ensure_header_read();
    std::expected<void, std::string> read_header();
    std::expected<void, std::string> read_size();
    std::expected<void, std::string> read_palette();
    std::expected<void, std::string> read_blocks();
    std::expected<void, std::string> next_event();
    std::expected<void, std::string> place_blocks();

    NbtEventParser parser_;
    NbtEvent event_;
    std::optional<LazyPaletteBlockStoreWrapper> blocks_;
    std::uint64_t position_index_ = 0;
    std::array<std::int32_t, 3> size_{};
    bool size_found_ = false;
    std::optional<LazyPaletteBlockStoreWrapper::Palette> palette_;
    bool blocks_found_ = false;
    std::vector<Entry> entries_;
    bool header_read_ = false;
    // Errors are final: a failed stream answers every later call with the same text.
    std::optional<std::string> failure_;
};

}  // namespace qubra
