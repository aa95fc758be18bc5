#include "formats/sponge/sponge_reader.hpp"

#include <algorithm>

#include "decoded/block_arrays.hpp"
#include "decoded/var_int_census.hpp"
#include "nbt/nbt_reader.hpp"

namespace qubra {

namespace {

std::unexpected<std::string> error(std::string message) {
    return std::unexpected(std::move(message));
}

// The compound holding "Palette" and the data: "Blocks" when present, else the schematic.
template <typename Compound>  // NbtCompound, const or not
std::expected<Compound*, std::string> blocks_container(Compound& schematic) {
    auto* blocks = schematic.find("Blocks");
    if (blocks == nullptr) return &schematic;
    if (blocks->kind != TagKind::Compound) return error("Sponge: 'Blocks' tag is not a Compound");
    return &blocks->compound();
}

// The header keeps whole what the metadata, block entity, entity and biome calls are made of.
bool kept_whole(std::string_view name, std::size_t depth) {
    return SpongeParts::kept_whole(name, depth) || SpongeBiomes::kept_whole(name, depth) ||
           sponge_whole_entry(name, depth);
}

}  // namespace

SpongeSchematicInputStream::SpongeSchematicInputStream(std::unique_ptr<ByteSource> source)
    : FormatReader(kFormatKey), source_(std::move(source)) {}

std::expected<void, std::string> SpongeSchematicInputStream::process_palette(
    const NbtCompound& schematic) {
    const auto container = blocks_container(schematic);
    if (!container) return error(container.error());
    const NbtValue* palette = (*container)->find("Palette");
    if (palette == nullptr) return error("Sponge: Missing 'Palette' tag");
    if (palette->kind != TagKind::Compound) return error("Sponge: 'Palette' tag is not a Compound");
    PaletteLookup::Palette map;
    const NbtCompound& entries = palette->compound();
    for (std::size_t i = 0; i < entries.names.size(); ++i) {
        const std::string& name = entries.names[i];
        const NbtValue& value = entries.values[i];
        if (value.kind != TagKind::Int) return error("Sponge: Palette entry value is not an Int");
        auto state = BlockState::from_string(name);
        if (!state) return error(std::move(state.error()));
        map.insert_or_assign(static_cast<std::int32_t>(value.integer()), std::move(*state));
    }
    palette_ = PaletteLookup(std::move(map));
    return {};
}

std::expected<void, std::string> SpongeSchematicInputStream::process_blocks(
    NbtCompound& schematic) {
    const auto container = blocks_container(schematic);
    if (!container) return error(container.error());
    const bool nested = *container != &schematic;
    NbtValue* data = (*container)->find(nested ? "Data" : "BlockData");
    if (data == nullptr)
        return error(nested ? "Sponge: Missing 'Data' tag" : "Sponge: Missing 'BlockData' tag");
    if (data->kind != TagKind::ByteArray)
        return error("Sponge: 'BlockData' tag is not a ByteArray");

    // The data is checked whole before any block is handed out, as a decoded id list would
    // be, without holding such a list; the counts it takes spare the export another pass.
    auto census = take_census(data->bytes(), stored_boundary_->volume());
    if (!census) {
        return error(census.error() == VarIntDataFault::Ended
                         ? "Sponge: VarInt array ended unexpectedly"
                         : "Sponge: VarInt is too big");
    }
    if (census->misplaced == VarIntCensus::Misplaced::Negative)
        return error("Sponge: Invalid block state index " + std::to_string(census->negative) +
                     " in block data");
    if (census->misplaced == VarIntCensus::Misplaced::PastTheBox)
        return error("Sponge: Block data has more entries than expected from boundary");
    std::uint64_t solid = 0;
    for (const auto& [id, count] : census->counts)
        solid += palette_.is_air(id) ? 0 : count;
    // The document is dropped after the header, so its data moves over instead of a copy.
    VarIntLayers layers(*stored_boundary_, std::move(data->bytes()), air_byte(), solid);
    layers.set_counts(std::move(census->counts));
    blocks_ = DecodedBlocks::layers(std::move(palette_), std::move(layers));
    return {};
}

// The smallest air number of the palette when it is a single VarInt byte.
std::optional<std::uint8_t> SpongeSchematicInputStream::air_byte() const {
    for (std::int32_t id = 0; id < 0x80; ++id) {
        if (palette_.is_air(id)) return static_cast<std::uint8_t>(id);
    }
    return std::nullopt;
}

std::expected<void, std::string> SpongeSchematicInputStream::read_header() {
    // Only compounds down to the palette (root, "Schematic", "Blocks", "Palette") and no
    // lists are ever looked at, beside the small root entries metadata keeps whole; the rest
    // is read and checked without building it.
    // Blocks leave only once the whole input is known sound, however the bytes arrived.
    auto document = read_nbt_document_to_end(
        std::move(source_), NbtKeep{.lists = false, .compound_depth = 3, .whole = kept_whole});
    if (!document) return error("Sponge: Failed to read NBT data: " + document.error());
    NbtValue& root = document->root;
    if (root.kind != TagKind::Compound) return error("Sponge: Root tag is not a Compound");
    NbtCompound* schematic = &root.compound();
    if (NbtValue* nested = schematic->find("Schematic")) {
        if (nested->kind != TagKind::Compound)
            return error("Sponge: Missing or invalid 'Schematic' tag");
        schematic = &nested->compound();
    }
    std::uint32_t sizes[3] = {};
    const char* names[3] = {"Height", "Length", "Width"};
    for (int i = 0; i < 3; ++i) {
        const NbtValue* size = schematic->find(names[i], TagKind::Short);
        if (size == nullptr)
            return error(std::string("Sponge: Missing or invalid '") + names[i] + "' tag");
        sizes[i] = static_cast<std::uint16_t>(size->integer());
    }
    const auto [height, length, width] = sizes;
    if (Boundary(0, 0, 0, width, height, length).volume() > kMaxPositions) {
        return error("Sponge: Schematic of " + std::to_string(width) + " x " +
                     std::to_string(height) + " x " + std::to_string(length) +
                     " positions is too large (more than 4294967295 positions)");
    }
    stored_boundary_ = Boundary(0, 0, 0, width, height, length);
    if (auto palette = process_palette(*schematic); !palette) {
        return error("Sponge: Failed to process palette: " + palette.error());
    }
    if (auto placed = process_blocks(*schematic); !placed) {
        return error("Sponge: Failed to process blocks: " + placed.error());
    }
    parts_ = SpongeParts::take_from(*schematic);
    biomes_ = SpongeBiomes::take_from(*schematic);
    metadata_entries_ =
        take_sponge_metadata_entries(root.compound(), schematic->find("Blocks") != nullptr);
    header_read_ = true;
    return {};
}

std::expected<void, std::string> SpongeSchematicInputStream::ensure_header() {
    if (header_read_) return {};
    if (auto header = read_header(); !header) {
        blocks_ = {};
        return header;
    }
    return {};
}

ReadOutcome SpongeSchematicInputStream::read_blocks(Batch& batch, std::size_t n) {
    if (auto header = ensure_header(); !header)
        return ReadOutcome::error(std::move(header.error()));
    return blocks_.read(batch, n);
}

ReadOutcome SpongeSchematicInputStream::read_coded_blocks(CodedBatch& batch, std::size_t n) {
    if (auto header = ensure_header(); !header)
        return ReadOutcome::error(std::move(header.error()));
    return blocks_.read_coded(batch, n);
}

std::expected<BlockArrays, std::string> SpongeSchematicInputStream::decode_arrays() {
    if (auto header = ensure_header(); !header) return std::unexpected(header.error());
    return blocks_.take_arrays();
}

std::expected<std::vector<BlockEntity>, std::string> SpongeSchematicInputStream::block_entities() {
    return copied(shared_block_entities());
}

std::expected<std::vector<Entity>, std::string> SpongeSchematicInputStream::entities() {
    return copied(shared_entities());
}

// The boundary reads the header once and keeps its failure, so that these never read it again.
std::expected<SharedList<BlockEntity>, std::string>
SpongeSchematicInputStream::shared_block_entities() {
    return block_entities_.get([&]() -> std::expected<std::vector<BlockEntity>, std::string> {
        const auto box = boundary();
        if (!box) return std::unexpected(box.error());
        return parts_.take_block_entities(*box);
    });
}

std::expected<SharedList<Entity>, std::string> SpongeSchematicInputStream::shared_entities() {
    return entities_.get([&]() -> std::expected<std::vector<Entity>, std::string> {
        if (const auto box = boundary(); !box) return std::unexpected(box.error());
        return parts_.take_entities();
    });
}

std::expected<Biomes, std::string> SpongeSchematicInputStream::biomes() {
    const auto box = boundary();
    if (!box) return std::unexpected(box.error());
    return biomes_.decode(box->value_or(Boundary{}));
}

BoundaryResult SpongeSchematicInputStream::read_boundary() {
    if (auto header = ensure_header(); !header) return std::unexpected(std::move(header.error()));
    return stored_boundary_;
}

}  // namespace qubra
