#pragma once

#include <memory>
#include <optional>

#include "decoded/decoded_blocks.hpp"
#include "formats/file_parts.hpp"
#include "formats/mcedit/mcedit_entities.hpp"
#include "formats/mcedit/mcedit_metadata.hpp"
#include "formats/whole_input_reader.hpp"
#include "io/byte_source.hpp"

namespace qubra {

// Reads MCEdit and Schematica ".schematic" files: numeric block ids and data values ("Alpha"
// materials) with the optional high bits of "AddBlocks" or "Add" and the file's own name table,
// turned into the block states the game gives them since 1.13 (see legacy_states.hpp), then
// completed from neighbours and tile entities as 1.12 showed them (see legacy_neighbours.hpp).
// The box starts at (0, 0, 0). The header step reads the whole document (biomes and ticks are
// checked but not kept; tile entities and entities are kept as MCEditParts), decodes every
// position in the file's order (x fastest, then z, then y) and releases the document.
class MCEditSchematicInputStream final : public WholeInputReader {
  public:
    static constexpr std::string_view kFormatKey = "MCEDIT";

    explicit MCEditSchematicInputStream(std::unique_ptr<ByteSource> source);

    // See MCEditParts for the entries each is made of.
    std::expected<std::vector<BlockEntity>, std::string> block_entities() override;
    std::expected<std::vector<Entity>, std::string> entities() override;
    std::expected<SharedList<BlockEntity>, std::string> shared_block_entities() override;
    std::expected<SharedList<Entity>, std::string> shared_entities() override;

  private:
    std::expected<Content, std::string> read_content() override;
    std::expected<SchematicMetadata, std::string> read_metadata() override {
        return mcedit_metadata(metadata_entries_);
    }

    std::unique_ptr<ByteSource> source_;
    MCEditParts parts_;                     // the tile entity and entity lists
    MadeOnce<BlockEntity> block_entities_;  // made from parts_ when first asked
    MadeOnce<Entity> entities_;
    NbtCompound metadata_entries_;
};

std::unique_ptr<SchematicInputStream> new_mcedit_stream(std::unique_ptr<ByteSource> source);

}  // namespace qubra
