#pragma once

#include <memory>
#include <optional>

#include "decoded/decoded_blocks.hpp"
#include "formats/file_parts.hpp"
#include "formats/litematica/litematica_entities.hpp"
#include "formats/litematica/litematica_metadata.hpp"
#include "formats/whole_input_reader.hpp"
#include "io/byte_source.hpp"

namespace qubra {

// Reads Litematica schematics (versions 4 to 7): named regions, each a box with its own palette
// and packed palette indices, placed in one box enclosing them all. The header step reads the
// whole document (ticks and metadata are checked but not kept; entities and block entities are
// kept as LitematicaParts), decodes every region and releases the document. Where regions overlap,
// a later region's block replaces an earlier one's; its air does not. The blocks are held as a
// number per position of the enclosing box when the regions fill a good part of it, else as the
// blocks alone, so that regions far apart do not cost the space between them.
class LitematicaSchematicInputStream final : public WholeInputReader {
  public:
    static constexpr std::string_view kFormatKey = "LITEMATICA";

    explicit LitematicaSchematicInputStream(std::unique_ptr<ByteSource> source);

    // See LitematicaParts for the entries each is made of.
    std::expected<std::vector<BlockEntity>, std::string> block_entities() override;
    std::expected<std::vector<Entity>, std::string> entities() override;
    std::expected<SharedList<BlockEntity>, std::string> shared_block_entities() override;
    std::expected<SharedList<Entity>, std::string> shared_entities() override;

  private:
    std::expected<Content, std::string> read_content() override;
    std::expected<SchematicMetadata, std::string> read_metadata() override {
        return litematica_metadata(metadata_entries_);
    }

    std::unique_ptr<ByteSource> source_;
    LitematicaParts parts_;                 // the regions' block entity and entity lists
    MadeOnce<BlockEntity> block_entities_;  // made from parts_ when first asked
    MadeOnce<Entity> entities_;
    LitematicaMetadataEntries metadata_entries_;
};

std::unique_ptr<SchematicInputStream> new_litematica_stream(std::unique_ptr<ByteSource> source);

}  // namespace qubra
