#include "stream/sponge_reader.hpp"

#include <algorithm>

#include "nbt/nbt_reader.hpp"

namespace qubra {

namespace {

std::unexpected<std::string> error(std::string message) {
    return std::unexpected(std::move(message));
}

constexpr std::int32_t kEmpty = -1;  // block data never holds negative numbers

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

// Rearranges numbers from the data's YZX order into XYZ order, tile by tile so that both
// sides stay in cache. Positions past the end of the data are empty.
std::vector<std::int32_t> to_read_order(const std::vector<std::int32_t>& ids, const Boundary& box) {
    constexpr std::uint64_t kTile = 32;
    const std::uint64_t width = box.d_x;
    const std::uint64_t height = box.d_y;
    const std::uint64_t length = box.d_z;
    std::vector<std::int32_t> out(box.volume(), kEmpty);
    for (std::uint64_t y = 0; y < height; ++y) {
        for (std::uint64_t z0 = 0; z0 < length; z0 += kTile) {
            for (std::uint64_t x0 = 0; x0 < width; x0 += kTile) {
                for (std::uint64_t z = z0; z < std::min(z0 + kTile, length); ++z) {
                    const std::uint64_t row = width * (z + length * y);
                    for (std::uint64_t x = x0; x < std::min(x0 + kTile, width); ++x) {
                        if (row + x < ids.size()) out[(x * height + y) * length + z] = ids[row + x];
                    }
                }
            }
        }
    }
    return out;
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
    std::size_t count = 0;
    static_cast<void>(decode_var_ints(data->bytes(), [&count](std::int32_t) {
        ++count;
        return std::expected<void, std::string>();
    }));
    // The first palette entry equal to air is the air number; those positions stay empty.
    std::optional<std::int32_t> air_id;
    for (const auto& [id, state] : palette_.palette()) {
        if (*state == *BlockState::air_arc()) {
            air_id = id;
            break;
        }
    }
    const std::uint64_t positions = stored_boundary_->volume();
    ids_.clear();
    ids_.reserve(std::min<std::uint64_t>(count, positions));
    auto placed =
        decode_var_ints(data->bytes(), [&](std::int32_t id) -> std::expected<void, std::string> {
            if (id < 0)
                return error("Sponge: Invalid block state index " + std::to_string(id) +
                             " in block data");
            if (ids_.size() == positions)
                return error("Sponge: Block data has more entries than expected from boundary");
            ids_.push_back(id == air_id ? kEmpty : id);
            return {};
        });
    if (!placed) return placed;
    arrange_for_reading();
    return {};
}

void SpongeSchematicInputStream::arrange_for_reading() {
    const Boundary& box = *stored_boundary_;
    const std::uint64_t positions = box.volume();
    // One entry per position of the box only when the data covers at least half of it.
    if (positions > 0 && ids_.size() * 2 >= positions) {
        ids_ = to_read_order(ids_, box);
        dense_ = true;
        return;
    }
    const std::uint64_t width = box.d_x;
    const std::uint64_t height = box.d_y;
    const std::uint64_t length = box.d_z;
    for (std::uint64_t k = 0; k < ids_.size(); ++k) {
        if (ids_[k] == kEmpty) continue;
        const std::uint64_t x = k % width;
        const std::uint64_t z = k / width % length;
        const std::uint64_t y = k / (width * length);
        sparse_.push_back({(x * height + y) * length + z, ids_[k]});
    }
    ids_ = {};
    std::sort(sparse_.begin(), sparse_.end(),
              [](const PlacedId& a, const PlacedId& b) { return a.index < b.index; });
}

std::expected<void, std::string> SpongeSchematicInputStream::read_header() {
    // Only compounds down to the palette (root, "Schematic", "Blocks", "Palette") and no
    // lists are ever looked at; the rest is read and checked without building it.
    auto document =
        read_nbt_document(std::move(source_), NbtKeep{.lists = false, .compound_depth = 3});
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
    header_read_ = true;
    return {};
}

std::expected<void, std::string> SpongeSchematicInputStream::ensure_header() {
    if (failure_) return error(*failure_);
    if (header_read_) return {};
    if (auto header = read_header(); !header) {
        failure_ = header.error();
        ids_ = {};
        sparse_ = {};
        return header;
    }
    return {};
}

ReadOutcome SpongeSchematicInputStream::read(Batch& batch, std::size_t n) {
    if (auto header = ensure_header(); !header)
        return ReadOutcome::error(std::move(header.error()));
    if (n == 0) return ReadOutcome::count(0);
    return dense_ ? read_dense(batch, n) : read_sparse(batch, n);
}

// Appends the block of a palette number unless its state is air. A number the palette does
// not have fails the stream.
bool SpongeSchematicInputStream::append_block(Batch& batch, const BlockPosition& position,
                                              std::int32_t id, std::size_t& appended) {
    const BlockStateRef* state = palette_.find(id);
    if (state == nullptr) {
        failure_ = kTempIdNotFound;
        return false;
    }
    if (palette_.is_air(id)) return true;
    batch.push_back(Block{position, *state});
    ++appended;
    return true;
}

// Walks the box in XYZ order (z fastest) from where the last call stopped.
ReadOutcome SpongeSchematicInputStream::read_dense(Batch& batch, std::size_t n) {
    const Boundary& box = *stored_boundary_;
    const std::uint64_t length = box.d_z;
    const std::uint64_t plane = static_cast<std::uint64_t>(box.d_y) * length;
    const std::uint64_t volume = box.volume();
    std::size_t appended = 0;
    if (position_index_ < volume) {
        std::uint64_t x = position_index_ / plane;
        std::uint64_t y = position_index_ % plane / length;
        std::uint64_t z = position_index_ % length;
        while (appended < n && position_index_ < volume) {
            const std::int32_t id = ids_[position_index_];
            if (id != kEmpty &&
                !append_block(batch,
                              {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                               static_cast<std::int32_t>(z)},
                              id, appended)) {
                return ReadOutcome::error(kTempIdNotFound);
            }
            ++position_index_;
            if (++z == length) {
                z = 0;
                if (++y == box.d_y) {
                    y = 0;
                    ++x;
                }
            }
        }
    }
    if (appended == 0 && position_index_ >= volume) return ReadOutcome::end();
    return ReadOutcome::count(appended);
}

// Jumps from one non-empty position to the next; the positions between are empty, and after
// the last one the walk is at the end of the box.
ReadOutcome SpongeSchematicInputStream::read_sparse(Batch& batch, std::size_t n) {
    const Boundary& box = *stored_boundary_;
    const std::uint64_t length = box.d_z;
    const std::uint64_t plane = static_cast<std::uint64_t>(box.d_y) * length;
    const std::uint64_t volume = box.volume();
    std::size_t appended = 0;
    while (appended < n) {
        if (next_sparse_ == sparse_.size()) {
            position_index_ = volume;
            break;
        }
        const PlacedId placed = sparse_[next_sparse_];
        const BlockPosition position{static_cast<std::int32_t>(placed.index / plane),
                                     static_cast<std::int32_t>(placed.index % plane / length),
                                     static_cast<std::int32_t>(placed.index % length)};
        if (!append_block(batch, position, placed.id, appended)) {
            return ReadOutcome::error(kTempIdNotFound);
        }
        ++next_sparse_;
        position_index_ = placed.index + 1;
    }
    if (appended == 0 && position_index_ >= volume) return ReadOutcome::end();
    return ReadOutcome::count(appended);
}

BoundaryResult SpongeSchematicInputStream::boundary() {
    if (auto header = ensure_header(); !header) return std::unexpected(std::move(header.error()));
    return stored_boundary_;
}

}  // namespace qubra
