#pragma once

#include <memory>
#include <optional>

#include "decoded/decoded_blocks.hpp"
#include "formats/file_parts.hpp"
#include "formats/mcstructure/mcstructure_parts.hpp"
#include "formats/whole_input_reader.hpp"
#include "io/byte_source.hpp"

namespace qubra {

// Reads Bedrock's `.mcstructure` files: little-endian NBT with a `size`, a `structure` whose
// `block_indices` hold one or two layers of palette indices (z fastest, then y, then x; -1 for
// no block, the structure void) and whose default palette lists Bedrock's block states. The box
// starts at (0, 0, 0). The header step reads the whole document, checks every index against
// the palette and keeps both layers as they are stored; the blocks are the first layer's, the
// second (water beside a waterlogged block, mostly) leaves through take_second_layer_arrays.
class McstructureSchematicInputStream final : public WholeInputReader {
  public:
    static constexpr std::string_view kFormatKey = "MCSTRUCTURE";

    explicit McstructureSchematicInputStream(std::unique_ptr<ByteSource> source);

    // See McstructureParts for the entries each is made of.
    std::expected<std::vector<BlockEntity>, std::string> block_entities() override;
    std::expected<std::vector<Entity>, std::string> entities() override;
    std::expected<SharedList<BlockEntity>, std::string> shared_block_entities() override;
    std::expected<SharedList<Entity>, std::string> shared_entities() override;
    std::expected<std::optional<BlockArrays>, std::string> take_second_layer_arrays() override;
    // Each `block_palette` entry as stored: its `states` with their tag types, its `version`.
    std::expected<std::vector<StoredState>, std::string> stored_states() override;

  private:
    std::expected<Content, std::string> read_content() override;
    std::expected<SchematicMetadata, std::string> read_metadata() override;

    std::unique_ptr<ByteSource> source_;
    McstructureParts parts_;
    MadeOnce<BlockEntity> block_entities_;  // made from parts_ when first asked
    MadeOnce<Entity> entities_;
    NbtCompound root_entries_;  // every root entry but `structure`
    DecodedBlocks second_layer_;
    std::vector<StoredState> stored_states_;
};

std::unique_ptr<SchematicInputStream> new_mcstructure_stream(std::unique_ptr<ByteSource> source);

}  // namespace qubra
