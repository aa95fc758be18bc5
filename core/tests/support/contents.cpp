#include "support/contents.hpp"

#include "common/state_text.hpp"
#include "formats/format_table.hpp"
#include "io/bytes_source.hpp"
#include "nbt/nbt_reader.hpp"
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

std::expected<SchematicContents, std::string> read_back(const WrittenFile& file,
                                                        std::string_view key) {
    auto stream = open_schematic(std::make_unique<BytesSource>(file.bytes), key);
    if (!stream) return std::unexpected(stream.error());
    return gather_contents(**stream);
}

NbtCompound nbt_root(const WrittenFile& file) {
    auto document =
        read_nbt_document(decompressing(std::make_unique<BytesSource>(file.bytes))).value();
    return document.root.compound();
}

SolidBlocks solid_blocks(const SchematicContents& contents) {
    SolidBlocks blocks;
    const Boundary& box = contents.box;
    contents.grid.visit([&](const auto& values) {
        std::uint64_t at = 0;
        for (std::int64_t y = 0; y < box.d_y; ++y) {
            for (std::int64_t z = 0; z < box.d_z; ++z) {
                for (std::int64_t x = 0; x < box.d_x; ++x) {
                    const BlockState& state = *contents.palette[values[at++]];
                    if (!state.is_air()) blocks.emplace(x, y, z, state_text(state));
                }
            }
        }
    });
    return blocks;
}

std::vector<std::uint8_t> nbt_bytes(const NbtCompound& compound) {
    return write_nbt_document({"", NbtValue{TagKind::Compound, compound}}).value();
}

}  // namespace qubra::testing
