#pragma once

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "decoded/decoded_blocks.hpp"
#include "formats/file_parts.hpp"
#include "formats/format_reader.hpp"
#include "formats/structure/structure_entities.hpp"
#include "formats/structure/structure_metadata.hpp"
#include "nbt/nbt_event_parser.hpp"
#include "stream/palette_lookup.hpp"

namespace qubra {

// Reads the game's structure files in one pass of the NBT event parser, reacting to the
// "size", "palette", "palettes" and "blocks" lists (names compared in lower case). Of a
// "palettes" list (one palette per variant) the first palette is used, unless a "palette"
// list is found too; the others are handed to writers. Block entries are kept
// as (position, palette index) and placed once the whole input, and so the size, is known:
// sorted into the XYZ order that reads walk, the last entry of a position winning. Memory
// therefore follows the entries in the file, not the size of the box.
class StructureSchematicInputStream final : public FormatReader {
  public:
    static constexpr std::string_view kFormatKey = "MOJANG";

    explicit StructureSchematicInputStream(std::unique_ptr<ByteSource> source);

    // See StructureParts for the entries each is made of.
    std::expected<std::vector<BlockEntity>, std::string> block_entities() override;
    std::expected<std::vector<Entity>, std::string> entities() override;
    std::expected<SharedList<BlockEntity>, std::string> shared_block_entities() override;
    std::expected<SharedList<Entity>, std::string> shared_entities() override;
    // The variants after the first, when the blocks are read with a "palettes" list.
    std::expected<VariantPalettes, std::string> variant_palettes() override;

  private:
    ReadOutcome read_blocks(Batch& batch, std::size_t n) override;
    ReadOutcome read_coded_blocks(CodedBatch& batch, std::size_t n) override;
    BoundaryResult read_boundary() override;
    std::expected<BlockArrays, std::string> decode_arrays() override;
    std::expected<void, std::string> prepare_contents() override { return ensure_header_read(); }
    std::expected<SchematicMetadata, std::string> read_metadata() override {
        return root_entries_.metadata();
    }

    struct Entry {
        std::int32_t x, y, z, state;
    };

    std::expected<void, std::string> ensure_header_read();
    std::expected<void, std::string> read_header();
    std::expected<void, std::string> read_size();
    std::expected<void, std::string> read_palette();
    std::expected<void, std::string> read_variants();
    std::expected<PaletteLookup::Palette, std::string> read_variant(std::size_t keep);
    std::expected<void, std::string> refuse_variants(std::string problem, std::size_t open);
    std::expected<void, std::string> skip_open(std::size_t open);
    std::expected<void, std::string> read_block_list();
    std::expected<void, std::string> next_event();
    std::optional<Entry> take_common_entry();
    std::expected<void, std::string> place_blocks();

    NbtEventParser parser_;
    NbtEvent event_;
    std::optional<Boundary> box_;  // set once the entries are placed
    DecodedBlocks blocks_;
    std::array<std::int32_t, 3> size_{};
    bool size_found_ = false;
    std::optional<PaletteLookup::Palette> palette_;
    std::optional<PaletteLookup::Palette> variant_palette_;  // the last "palettes" list's first
    VariantPalettes other_variants_;                         // the last "palettes" list's others
    std::optional<std::string> variants_problem_;  // why the last "palettes" list was refused
    bool blocks_found_ = false;
    std::vector<Entry> entries_;
    bool header_read_ = false;
    StructureParts parts_;  // block entities and entities, gathered from the same events
    MadeOnce<BlockEntity> block_entities_;  // made from parts_ when first asked
    MadeOnce<Entity> entities_;
    StructureRootEntries root_entries_;
};

}  // namespace qubra
