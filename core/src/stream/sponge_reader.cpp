#include "stream/sponge_reader.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/var_int.hpp"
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

// How many bytes from `next` on equal `byte`, eight at a time.
std::size_t run_length(const std::uint8_t* next, const std::uint8_t* end, std::uint8_t byte) {
    const std::uint8_t* at = next;
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t pattern = 0x0101010101010101ULL * byte;
        for (; end - at >= 8; at += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, at, sizeof word);
            if (const std::uint64_t differ = word ^ pattern; differ != 0)
                return static_cast<std::size_t>(at - next) + std::countr_zero(differ) / 8;
        }
    }
    while (at != end && *at == byte)
        ++at;
    return static_cast<std::size_t>(at - next);
}

// Walks the VarInt block data, handing out each number with how many times it occurs in a
// row, and fails on the first malformed VarInt. Only runs of `run_byte` (the air number, when
// it is a single byte) are gathered: mostly empty boxes are long runs of it.
template <typename Consume>
std::expected<void, std::string> decode_var_ints(const std::vector<std::uint8_t>& data,
                                                 std::optional<std::uint8_t> run_byte,
                                                 Consume consume) {
    const std::uint8_t* next = data.data();
    const std::uint8_t* const end = next + data.size();
    while (next != end) {
        if (*next == run_byte) {
            const std::size_t run = run_length(next, end, *next);
            consume(static_cast<std::int32_t>(*next), run);
            next += run;
            continue;
        }
        if (*next < 0x80) {  // most numbers are a single byte
            consume(static_cast<std::int32_t>(*next++), 1);
            continue;
        }
        const auto value = decode_var_int<std::uint32_t>(next, end);
        if (!value) {
            return error(value.error() == VarIntFault::kEnded
                             ? "Sponge: VarInt array ended unexpectedly"
                             : "Sponge: VarInt is too big");
        }
        consume(static_cast<std::int32_t>(*value), 1);
    }
    return {};
}

// Rearranges one layer of numbers (the first `filled` of its z rows of x, as the data holds
// them) into the XYZ order of the whole box, tile by tile so that both sides stay in cache.
void place_layer(const std::vector<std::int32_t>& layer, std::uint64_t filled, std::uint64_t y,
                 const Boundary& box, std::vector<std::int32_t>& out) {
    constexpr std::uint64_t kTile = 32;
    const std::uint64_t width = box.d_x;
    const std::uint64_t height = box.d_y;
    const std::uint64_t length = box.d_z;
    for (std::uint64_t z0 = 0; z0 < length; z0 += kTile) {
        for (std::uint64_t x0 = 0; x0 < width; x0 += kTile) {
            for (std::uint64_t z = z0; z < std::min(z0 + kTile, length); ++z) {
                const std::uint64_t row = width * z;
                const std::uint64_t x_end =
                    std::min({x0 + kTile, width, filled - std::min(filled, row)});
                for (std::uint64_t x = x0; x < x_end; ++x)
                    out[(x * height + y) * length + z] = layer[row + x];
            }
        }
    }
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
    // without holding such a list. Air is left out when placing, so reads skip it as empty.
    const std::uint64_t positions = stored_boundary_->volume();
    std::uint64_t solid = 0;
    std::uint64_t entries = 0;
    std::optional<std::string> misplaced;
    auto checked =
        decode_var_ints(data->bytes(), air_byte(), [&](std::int32_t id, std::uint64_t count) {
            if (misplaced) return;
            if (id < 0) {
                misplaced =
                    "Sponge: Invalid block state index " + std::to_string(id) + " in block data";
            } else if (positions - entries < count) {
                misplaced = "Sponge: Block data has more entries than expected from boundary";
            } else {
                entries += count;
                if (!palette_.is_air(id)) solid += count;
            }
        });
    if (!checked) return checked;
    if (misplaced) return error(std::move(*misplaced));
    // One number per position only when at least a quarter of the box holds blocks; below
    // that, entries for the non-empty positions alone take less memory.
    if (positions > 0 && solid * 4 >= positions) {
        place_dense(data->bytes());
    } else {
        place_sparse(data->bytes(), solid);
    }
    return {};
}

// The smallest air number of the palette when it is a single VarInt byte.
std::optional<std::uint8_t> SpongeSchematicInputStream::air_byte() const {
    for (std::int32_t id = 0; id < 0x80; ++id) {
        if (palette_.is_air(id)) return static_cast<std::uint8_t>(id);
    }
    return std::nullopt;
}

// The data, layer by layer (y), rearranged into the order reads walk.
void SpongeSchematicInputStream::place_dense(const std::vector<std::uint8_t>& data) {
    const Boundary& box = *stored_boundary_;
    const std::uint64_t layer_size = static_cast<std::uint64_t>(box.d_x) * box.d_z;
    std::vector<std::int32_t> ids(box.volume(), kEmpty);
    std::vector<std::int32_t> layer(layer_size);
    std::uint64_t filled = 0;
    std::uint64_t y = 0;
    static_cast<void>(decode_var_ints(data, air_byte(), [&](std::int32_t id, std::uint64_t count) {
        const std::int32_t placed = palette_.is_air(id) ? kEmpty : id;
        while (count > 0) {
            const std::uint64_t take = std::min(count, layer_size - filled);
            std::fill_n(layer.begin() + static_cast<std::ptrdiff_t>(filled), take, placed);
            filled += take;
            count -= take;
            if (filled == layer_size) {
                place_layer(layer, filled, y++, box, ids);
                filled = 0;
            }
        }
    }));
    if (filled > 0) place_layer(layer, filled, y, box, ids);
    blocks_ = DecodedBlocks::dense(box, AxisOrder::XYZ, std::move(palette_), std::move(ids));
}

// The data walks x fastest, then z, then y; each block is kept with its index in read order.
void SpongeSchematicInputStream::place_sparse(const std::vector<std::uint8_t>& data,
                                              std::uint64_t solid) {
    const Boundary& box = *stored_boundary_;
    const std::uint64_t width = box.d_x;
    const std::uint64_t height = box.d_y;
    const std::uint64_t length = box.d_z;
    std::vector<DecodedBlocks::Entry> entries;
    entries.reserve(solid);
    std::uint64_t x = 0, y = 0, z = 0;
    const auto step = [&](std::uint64_t count) {
        x += count;
        if (x < width) return;
        z += x / width;
        x %= width;
        if (z < length) return;
        y += z / length;
        z %= length;
    };
    static_cast<void>(decode_var_ints(data, air_byte(), [&](std::int32_t id, std::uint64_t count) {
        if (palette_.is_air(id)) {
            step(count);
            return;
        }
        for (std::uint64_t k = 0; k < count; ++k) {
            entries.push_back({static_cast<std::uint32_t>((x * height + y) * length + z), id});
            step(1);
        }
    }));
    blocks_ = DecodedBlocks::sparse(box, AxisOrder::XYZ, std::move(palette_), std::move(entries));
}

std::expected<void, std::string> SpongeSchematicInputStream::read_header() {
    // Only compounds down to the palette (root, "Schematic", "Blocks", "Palette") and no
    // lists are ever looked at; the rest is read and checked without building it.
    auto document = read_nbt_document(*source_, NbtKeep{.lists = false, .compound_depth = 3});
    // Blocks leave only once the whole input is known sound, however the bytes arrived.
    if (document) {
        if (auto drained = drain(*source_); !drained) document = error(drained.error());
    }
    source_.reset();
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

std::expected<BlockArrays, std::string> SpongeSchematicInputStream::decode_arrays() {
    if (auto header = ensure_header(); !header) return std::unexpected(header.error());
    return blocks_.take_arrays();
}

BoundaryResult SpongeSchematicInputStream::read_boundary() {
    if (auto header = ensure_header(); !header) return std::unexpected(std::move(header.error()));
    return stored_boundary_;
}

}  // namespace qubra
