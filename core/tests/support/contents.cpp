/*
 * Builds test contents from a palette of state texts and an explicit index grid. Also turns a
 * compound into bytes as an unnamed root document, for comparing trees.
 */
#include "support/contents.hpp"

#include "nbt/nbt_tree_writer.hpp"

namespace qubra::testing {

SchematicContents contents_of(const Boundary& box, const std::vector<std::string>& palette,
                              const std::vector<std::uint32_t>& grid) {
    SchematicContents contents;
    contents.box = box;
    for (const std::string& text : palette)
        contents.palette.push_back(BlockState::from_string(text).value());
    contents.grid = IndexGrid(std::vector<std::uint32_t>(grid));
    return contents;
}

std::vector<std::uint8_t> nbt_bytes(const NbtCompound& compound) {
    return write_nbt_document({"", NbtValue{TagKind::Compound, compound}}).value();
}

}  // namespace qubra::testing
