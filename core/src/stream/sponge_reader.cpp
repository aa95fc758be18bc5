#include "stream/sponge_reader.hpp"

#include "common/boundary_iterator.hpp"
#include "nbt/nbt_reader.hpp"
#include "stream/store_read_back.hpp"

namespace qubra {

namespace {

std::unexpected<std::string> error(std::string message) {
    return std::unexpected(std::move(message));
}

const NbtValue* find_of_kind(const NbtCompound& compound, std::string_view name, TagKind kind) {
    const NbtValue* value = compound.find(name);
    return value != nullptr && value->kind == kind ? value : nullptr;
}

// The compound holding "Palette" and the data: "Blocks" when present, else the schematic.
std::expected<const NbtCompound*, std::string> blocks_container(const NbtCompound& schematic) {
    const NbtValue* blocks = schematic.find("Blocks");
    if (blocks == nullptr) return &schematic;
    if (blocks->kind != TagKind::Compound) return error("Sponge: 'Blocks' tag is not a Compound");
    return &blocks->compound();
}

// Walks the VarInt block data, either only checking it or also handing out each id.
template <typename Consume>
std::expected<void, std::string> decode_var_ints(const std::vector<std::uint8_t>& data,
                                                 Consume consume) {
    std::size_t offset = 0;
    while (offset < data.size()) {
        std::uint32_t value = 0;
        for (int shift = 0;; shift += 7) {
            if (offset == data.size()) return error("Sponge: VarInt array ended unexpectedly");
            const std::uint8_t byte = data[offset++];
            value |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) break;
            if (shift == 28) return error("Sponge: VarInt is too big");
        }
        if (auto consumed = consume(static_cast<std::int32_t>(value)); !consumed) return consumed;
    }
    return {};
}

}  // namespace

SpongeSchematicInputStream::SpongeSchematicInputStream(std::unique_ptr<ByteSource> source)
    : source_(std::move(source)) {}

std::expected<void, std::string> SpongeSchematicInputStream::process_palette(
    const NbtCompound& schematic) {
    const auto container = blocks_container(schematic);
    if (!container) return error(container.error());
    const NbtValue* palette = (*container)->find("Palette");
    if (palette == nullptr) return error("Sponge: Missing 'Palette' tag");
    if (palette->kind != TagKind::Compound) return error("Sponge: 'Palette' tag is not a Compound");
    LazyPaletteBlockStoreWrapper::Palette map;
    for (const auto& [name, value] : palette->compound().entries) {
        if (value.kind != TagKind::Int) return error("Sponge: Palette entry value is not an Int");
        auto state = BlockState::from_string(name);
        if (!state) return error(std::move(state.error()));
        map.insert_or_assign(static_cast<std::int32_t>(value.integer()), std::move(*state));
    }
    blocks_->set_actual_palette(std::move(map));
    return {};
}

std::expected<void, std::string> SpongeSchematicInputStream::process_blocks(
    const NbtCompound& schematic) {
    const auto container = blocks_container(schematic);
    if (!container) return error(container.error());
    const bool nested = *container != &schematic;
    const NbtValue* data = (*container)->find(nested ? "Data" : "BlockData");
    if (data == nullptr)
        return error(nested ? "Sponge: Missing 'Data' tag" : "Sponge: Missing 'BlockData' tag");
    if (data->kind != TagKind::ByteArray)
        return error("Sponge: 'BlockData' tag is not a ByteArray");

    // The data is checked whole before any block is placed, as a decoded id list would be,
    // without holding such a list.
    if (auto valid = decode_var_ints(
            data->bytes(), [](std::int32_t) { return std::expected<void, std::string>(); });
        !valid) {
        return valid;
    }
    const std::optional<std::int32_t> air_id = blocks_->state_to_temp_id(BlockState::air_arc());
    BoundaryIterator positions(*stored_boundary_, AxisOrder::YZX);
    return decode_var_ints(data->bytes(), [&](std::int32_t id) -> std::expected<void, std::string> {
        if (id < 0)
            return error("Sponge: Invalid block state index " + std::to_string(id) +
                         " in block data");
        const auto position = positions.next();
        if (!position)
            return error("Sponge: Block data has more entries than expected from boundary");
        if (id == air_id) return {};
        if (auto stored = blocks_->set_unknown_block(*position, id); !stored) {
            return error("Sponge: Failed to copy block at pos " + to_debug_string(*position) +
                         ": " + stored.error());
        }
        return {};
    });
}

std::expected<void, std::string> SpongeSchematicInputStream::read_header() {
    auto document = read_nbt_document(std::move(source_));
    if (!document) return error("Sponge: Failed to read NBT data: " + document.error());
    const NbtValue& root = document->root;
    if (root.kind != TagKind::Compound) return error("Sponge: Root tag is not a Compound");
    const NbtCompound* schematic = &root.compound();
    if (const NbtValue* nested = schematic->find("Schematic")) {
        if (nested->kind != TagKind::Compound)
            return error("Sponge: Missing or invalid 'Schematic' tag");
        schematic = &nested->compound();
    }
    std::uint32_t sizes[3] = {};
    const char* names[3] = {"Height", "Length", "Width"};
    for (int i = 0; i < 3; ++i) {
        const NbtValue* size = find_of_kind(*schematic, names[i], TagKind::Short);
        if (size == nullptr)
            return error(std::string("Sponge: Missing or invalid '") + names[i] + "' tag");
        sizes[i] = static_cast<std::uint16_t>(size->integer());
    }
    const auto [height, length, width] = sizes;
    if (!fits_position_limit(width, height, length)) {
        return error("Sponge: Schematic of " + std::to_string(width) + " x " +
                     std::to_string(height) + " x " + std::to_string(length) +
                     " positions is too large (more than 4294967295 positions)");
    }
    stored_boundary_ = Boundary(0, 0, 0, width, height, length);
    blocks_ = LazyPaletteBlockStoreWrapper::empty_fixed_from_size(width, height, length);
    if (auto palette = process_palette(*schematic); !palette) {
        return error("Sponge: Failed to process palette: " + palette.error());
    }
    if (auto placed = process_blocks(*schematic); !placed) {
        return error("Sponge: Failed to process blocks: " + placed.error());
    }
    header_read_ = true;
    return {};
}

std::expected<void, std::string> SpongeSchematicInputStream::ensure_header() {
    if (failure_) return error(*failure_);
    if (header_read_) return {};
    if (auto header = read_header(); !header) {
        failure_ = header.error();
        blocks_.reset();
        return header;
    }
    return {};
}

ReadOutcome SpongeSchematicInputStream::read(Batch& batch, std::size_t n) {
    if (auto header = ensure_header(); !header)
        return ReadOutcome::error(std::move(header.error()));
    if (n == 0) return ReadOutcome::count(0);
    ReadBackStep step = read_back(*blocks_, position_index_, batch, n);
    if (step.error) {
        failure_ = *step.error;
        return ReadOutcome::error(std::move(*step.error));
    }
    if (step.appended == 0 && !step.positions_left) return ReadOutcome::end();
    return ReadOutcome::count(step.appended);
}

BoundaryResult SpongeSchematicInputStream::boundary() {
    if (auto header = ensure_header(); !header) return std::unexpected(std::move(header.error()));
    return stored_boundary_;
}

}  // namespace qubra
