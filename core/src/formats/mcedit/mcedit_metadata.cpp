#include "formats/mcedit/mcedit_metadata.hpp"

#include <algorithm>
#include <array>

#include "formats/metadata_entries.hpp"

namespace qubra {

namespace {

// Left out of `extra`: the sizes, the material set and the block arrays the block reads
// decode, the name tables they number ids by ("SchematicaMapping", "BlockIDs", "ItemIDs"),
// the tile entities, entities and biomes their own calls reach.
constexpr std::array<std::string_view, 14> kBlockData = {
    "Blocks", "Data",   "AddBlocks", "Add",    "TileEntities",      "Entities", "Width",
    "Height", "Length", "Materials", "Biomes", "SchematicaMapping", "BlockIDs", "ItemIDs"};

bool is_block_data(std::string_view name) {
    return std::ranges::find(kBlockData, name) != kBlockData.end();
}

}  // namespace

bool mcedit_whole_entry(std::string_view name, std::size_t depth) {
    return depth == 1 && !is_block_data(name);
}

NbtCompound mcedit_metadata_entries(const NbtCompound& root) {
    return metadata_without(root, kBlockData);
}

std::expected<SchematicMetadata, std::string> mcedit_metadata(const NbtCompound& kept) {
    SchematicMetadata result;
    // WorldEdit writes the region's minimum in the world as WEOriginX/Y/Z and the copy
    // origin's distance from it as WEOffsetX/Y/Z (its reader takes origin = min - offset):
    // the first is where the box lies, the second is relative to the player and stays in
    // `extra`.
    constexpr std::array<std::string_view, 3> kOrigin = {"WEOriginX", "WEOriginY", "WEOriginZ"};
    const auto origin = metadata_int_entries(kept, kOrigin, "MCEdit");
    if (!origin) return std::unexpected(origin.error());
    result.offset = *origin;
    result.extra = metadata_without(kept, kOrigin);
    return result;
}

}  // namespace qubra
