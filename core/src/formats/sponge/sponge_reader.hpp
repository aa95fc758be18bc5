#pragma once

#include <memory>
#include <optional>

#include "decoded/decoded_blocks.hpp"
#include "formats/file_parts.hpp"
#include "formats/format_reader.hpp"
#include "formats/sponge/sponge_biomes.hpp"
#include "formats/sponge/sponge_entities.hpp"
#include "formats/sponge/sponge_metadata.hpp"
#include "io/byte_source.hpp"
#include "nbt/nbt_value.hpp"
#include "stream/palette_lookup.hpp"

namespace qubra {

// Reads Sponge schematics, the flat layout of versions 1 and 2 and the nested layout of
// version 3, told apart only by the "Schematic" and "Blocks" tags. The header step reads the
// whole document, checks the block data and keeps it as the file stores it, then releases the
// document. The first read places the data in the XYZ order reads walk: a box at least a
// quarter full as a number per position, emptier ones as the non-empty positions alone, so
// memory follows the data, not the box. Arrays decode the data without that step.
class SpongeSchematicInputStream final : public FormatReader {
  public:
    static constexpr std::string_view kFormatKey = "SPONGE";

    explicit SpongeSchematicInputStream(std::unique_ptr<ByteSource> source);

    // See SpongeParts for the entries each is made of.
    std::expected<std::vector<BlockEntity>, std::string> block_entities() override;
    std::expected<std::vector<Entity>, std::string> entities() override;
    std::expected<SharedList<BlockEntity>, std::string> shared_block_entities() override;
    std::expected<SharedList<Entity>, std::string> shared_entities() override;
    // See SpongeBiomes for the entries they are made of.
    std::expected<Biomes, std::string> biomes() override;

  private:
    ReadOutcome read_blocks(Batch& batch, std::size_t n) override;
    ReadOutcome read_coded_blocks(CodedBatch& batch, std::size_t n) override;
    BoundaryResult read_boundary() override;
    std::expected<BlockArrays, std::string> decode_arrays() override;
    std::expected<void, std::string> prepare_contents() override { return ensure_header(); }
    std::expected<SchematicMetadata, std::string> read_metadata() override {
        return sponge_metadata(metadata_entries_);
    }
    std::expected<void, std::string> ensure_header();
    std::expected<void, std::string> read_header();
    std::expected<void, std::string> process_palette(const NbtCompound& schematic);
    std::expected<void, std::string> process_blocks(NbtCompound& schematic);
    std::optional<std::uint8_t> air_byte() const;

    std::unique_ptr<ByteSource> source_;
    // The palette until the blocks are placed, then part of them.
    PaletteLookup palette_;
    DecodedBlocks blocks_;
    std::optional<Boundary> stored_boundary_;
    bool header_read_ = false;
    SpongeParts parts_;  // the block entity and entity lists, kept from the header step
    MadeOnce<BlockEntity> block_entities_;  // made from parts_ when first asked
    MadeOnce<Entity> entities_;
    SpongeMetadataEntries metadata_entries_;
    SpongeBiomes biomes_;  // the biome entries, kept from the header step
};

}  // namespace qubra
