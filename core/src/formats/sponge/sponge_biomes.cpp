/*
 * Reads the biomes of a Sponge schematic: take_from moves the biome entries out of the document,
 * and decode later turns version 3's per-position Biomes or version 2's per-column BiomePalette
 * and BiomeData into Biomes indexed x slowest, then y, then z. Both paths read the palette into
 * numbers sorted for lookup, decode exactly one VarInt per entry the box needs, and mark which
 * names occur. They finish by renumbering into the occurring names sorted by name, so names that
 * no entry uses are dropped.
 */
#include "formats/sponge/sponge_biomes.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/var_int.hpp"

namespace qubra {

namespace {

std::unexpected<std::string> error(std::string message) {
    return std::unexpected("Sponge: " + std::move(message));
}

// Moves the value out without erasing its entry from the compound.
std::optional<NbtValue> moved_out(NbtCompound& compound, std::string_view name) {
    NbtValue* value = compound.find(name);
    if (value == nullptr) return std::nullopt;
    return std::move(*value);
}

// The file's palette: its names, and its numbers sorted with the name each stands for.
struct FilePalette {
    using Entry = std::pair<std::int32_t, std::uint32_t>;  // number, place in `names`
    std::vector<std::string> names;
    std::vector<Entry> by_number;
    std::size_t last = 0;  // where the last number was found

    // The name's place in `names`; none for a number the palette lacks. Biomes come in long
    // runs, so the last number found is tried first.
    std::optional<std::uint32_t> find(std::int32_t number) {
        // Biome data comes in long runs of one number, so the cached place is checked before the
        // binary search; a search that finds the number moves the cache there.
        if (last < by_number.size() && by_number[last].first == number)
            return by_number[last].second;
        const auto at = std::ranges::lower_bound(by_number, number, {}, &Entry::first);
        if (at == by_number.end() || at->first != number) return std::nullopt;
        last = static_cast<std::size_t>(at - by_number.begin());
        return at->second;
    }
};

std::expected<FilePalette, std::string> read_palette(const NbtValue* value, std::string_view tag) {
    const std::string name(tag);
    if (value == nullptr) return error("Missing '" + name + "' tag");
    if (value->kind != TagKind::Compound) return error("'" + name + "' tag is not a Compound");
    const NbtCompound& entries = value->compound();
    FilePalette palette;
    for (std::size_t i = 0; i < entries.names.size(); ++i) {
        // Every entry must be an Int; its value is cast to int32_t and paired with the entry's
        // place in file order.
        if (entries.values[i].kind != TagKind::Int)
            return error("'" + name + "' entry '" + entries.names[i] + "' is not an Int");
        palette.names.push_back(entries.names[i]);
        palette.by_number.emplace_back(static_cast<std::int32_t>(entries.values[i].integer()),
                                       static_cast<std::uint32_t>(i));
    }
    std::ranges::sort(palette.by_number);
    // After sorting, equal numbers sit side by side: {"plains": 0, "desert": 0} fails with
    // "'Palette' gives 0 to two biomes".
    const auto same = std::ranges::adjacent_find(palette.by_number, {}, &FilePalette::Entry::first);
    if (same != palette.by_number.end())
        return error("'" + name + "' gives " + std::to_string(same->first) + " to two biomes");
    return palette;
}

const std::vector<std::uint8_t>* byte_array(const NbtValue* value) {
    return value != nullptr && value->kind == TagKind::ByteArray ? &value->bytes() : nullptr;
}

// Decodes exactly `count` VarInts, handing each entry's place in the file palette to
// `place(i, entry)`, and marks the entries that occur.
template <typename Place>
std::expected<void, std::string> decode_entries(const std::vector<std::uint8_t>& data,
                                                std::uint64_t count, FilePalette& palette,
                                                std::vector<bool>& used, Place place) {
    const std::uint8_t* next = data.data();
    const std::uint8_t* const end = next + data.size();
    for (std::uint64_t i = 0; i < count; ++i) {
        // Running out before `count` entries and bytes left after them both fail, so the data must
        // hold exactly the entries the box needs.
        if (next == end)
            return error("Biome data holds " + std::to_string(i) + " entries, the box needs " +
                         std::to_string(count));
        const auto number = decode_var_int<std::uint32_t>(next, end);
        if (!number) {
            return error(number.error() == VarIntFault::kEnded
                             ? "Biome VarInt array ended unexpectedly"
                             : "Biome VarInt is too big");
        }
        // The unsigned VarInt is read back as the signed Int the palette numbers were stored as,
        // so 4294967295 is looked up as -1.
        const auto signed_number = static_cast<std::int32_t>(*number);
        const auto entry = palette.find(signed_number);
        if (!entry)
            return error("Biome index " + std::to_string(signed_number) +
                         " is not in the biome palette");
        used[*entry] = true;
        place(i, *entry);
    }
    if (next != end) return error("Biome data holds more entries than the box needs");
    return {};
}

// Renumbers the file palette's entries into the sorted names that occur.
Biomes with_sorted_palette(FilePalette& palette, const std::vector<bool>& used,
                           std::vector<std::uint32_t> indices) {
    std::vector<std::uint32_t> occurring;
    for (std::uint32_t entry = 0; entry < used.size(); ++entry) {
        if (used[entry]) occurring.push_back(entry);
    }
    // Example: file names [plains, desert, ocean] with plains and desert used become palette
    // [desert, plains], so entry 1 renumbers to 0, entry 0 to 1, and ocean is dropped.
    std::ranges::sort(occurring, {}, [&](std::uint32_t entry) { return palette.names[entry]; });
    std::vector<std::uint32_t> renumbered(used.size());
    Biomes biomes;
    for (std::uint32_t slot = 0; slot < occurring.size(); ++slot) {
        renumbered[occurring[slot]] = slot;
        // Names are moved out of the file palette, which is not read again.
        biomes.palette.push_back(std::move(palette.names[occurring[slot]]));
    }
    for (std::uint32_t& index : indices)
        index = renumbered[index];
    biomes.indices = std::move(indices);
    return biomes;
}

// Where data position `i` (x fastest, then z, then y) lands in x, y, z order.
struct XyzPlace {
    // w, h and l are the box's x, y and z sizes; the result puts x slowest and z fastest.
    std::uint64_t w, h, l;
    std::uint64_t operator()(std::uint64_t x, std::uint64_t y, std::uint64_t z) const {
        return (x * h + y) * l + z;
    }
};

std::expected<Biomes, std::string> decode_3d(const NbtValue& container, const Boundary& box) {
    if (container.kind != TagKind::Compound) return error("'Biomes' tag is not a Compound");
    const NbtCompound& biomes = container.compound();
    auto palette = read_palette(biomes.find("Palette"), "Palette");
    if (!palette) return std::unexpected(std::move(palette.error()));
    const auto* data = byte_array(biomes.find("Data"));
    if (data == nullptr) return error("Missing or invalid biome 'Data' ByteArray");
    const XyzPlace at{box.d_x, box.d_y, box.d_z};
    std::vector<std::uint32_t> indices(box.volume());
    std::vector<bool> used(palette->names.size());
    const std::uint64_t layer = at.w * at.l;
    const auto decoded =
        decode_entries(*data, indices.size(), *palette, used, [&](std::uint64_t i, auto entry) {
            // The file's order is x fastest, then z, then y: in a box of sizes 2, 3, 4 (layer 8),
            // entry 11 is x 1, y 1, z 1 and lands at (1 × 3 + 1) × 4 + 1 = 17.
            indices[at(i % at.w, i / layer, i / at.w % at.l)] = entry;
        });
    if (!decoded) return std::unexpected(decoded.error());
    return with_sorted_palette(*palette, used, std::move(indices));
}

std::expected<Biomes, std::string> decode_2d(const NbtValue* palette_value,
                                             const NbtValue* data_value, const Boundary& box) {
    auto palette = read_palette(palette_value, "BiomePalette");
    if (!palette) return std::unexpected(std::move(palette.error()));
    const auto* data = byte_array(data_value);
    if (data == nullptr) return error("Missing or invalid 'BiomeData' ByteArray");
    const XyzPlace at{box.d_x, box.d_y, box.d_z};
    // Version 2 holds one entry per (x, z) column, x fastest, so a column's index is x + z × w.
    std::vector<std::uint32_t> columns(at.w * at.l);
    std::vector<bool> used(palette->names.size());
    const auto decoded = decode_entries(*data, columns.size(), *palette, used,
                                        [&](std::uint64_t i, auto entry) { columns[i] = entry; });
    if (!decoded) return std::unexpected(decoded.error());
    std::vector<std::uint32_t> indices(box.volume());
    // Each column's biome is copied to every y of the box.
    for (std::uint64_t x = 0; x < at.w; ++x) {
        for (std::uint64_t y = 0; y < at.h; ++y) {
            for (std::uint64_t z = 0; z < at.l; ++z)
                indices[at(x, y, z)] = columns[x + z * at.w];
        }
    }
    return with_sorted_palette(*palette, used, std::move(indices));
}

}  // namespace

bool SpongeBiomes::kept_whole(std::string_view name, std::size_t depth) {
    return (depth == 1 || depth == 2) &&
           (name == "Biomes" || name == "BiomeData" || name == "BiomePalette");
}

SpongeBiomes SpongeBiomes::take_from(NbtCompound& schematic) {
    SpongeBiomes biomes;
    biomes.container_ = moved_out(schematic, "Biomes");
    biomes.palette_ = moved_out(schematic, "BiomePalette");
    biomes.data_ = moved_out(schematic, "BiomeData");
    return biomes;
}

std::expected<Biomes, std::string> SpongeBiomes::decode(const Boundary& box) const {
    // A version 3 container wins and version 2 entries beside it are not read; with only one of
    // the two version 2 entries, decode_2d reports the missing one.
    if (container_) return decode_3d(*container_, box);
    if (palette_ || data_) {
        return decode_2d(palette_ ? &*palette_ : nullptr, data_ ? &*data_ : nullptr, box);
    }
    // Having no biome entries at all is not an error: the result is empty Biomes.
    return Biomes{};
}

}  // namespace qubra
