#include "formats/litematica/litematica_reader.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_map>

#include "common/huge_pages.hpp"
#include "formats/litematica/litematica_region.hpp"
#include "formats/litematica/packed_indices.hpp"
#include "nbt/nbt_reader.hpp"

namespace qubra {

namespace {

std::unexpected<std::string> error(std::string message) {
    return std::unexpected("Litematica: " + std::move(message));
}

std::unexpected<std::string> region_error(const std::string& region, const std::string& message) {
    return error("Region '" + region + "': " + message);
}

// Keeps the version, the regions and in them the four tags blocks are made of (and, through
// LitematicaParts, entities and block entities); pending ticks are read and checked only. The
// other root entries are kept whole for the metadata (litematica_whole_entry).
bool kept_entry(std::string_view name, std::size_t depth) {
    constexpr std::size_t kRootEntries = 1;
    constexpr std::size_t kRegionEntries = 3;
    if (depth == kRootEntries) return name == "Version" || name == "Regions";
    if (depth == kRegionEntries) {
        return name == "Position" || name == "Size" || name == "BlockStatePalette" ||
               name == "BlockStates";
    }
    return true;
}

// The regions in file order; of several with one name the last one counts, at its place.
std::expected<std::vector<LitematicaRegion>, std::string> regions_of(const NbtCompound& regions) {
    std::unordered_map<std::string_view, std::size_t> last;
    for (std::size_t i = 0; i < regions.names.size(); ++i)
        last[regions.names[i]] = i;
    std::vector<LitematicaRegion> parsed;
    for (std::size_t i = 0; i < regions.names.size(); ++i) {
        const std::string& name = regions.names[i];
        if (last[name] != i) continue;
        auto region = parse_litematica_region(name, regions.values[i]);
        if (!region) return region_error(name, region.error());
        parsed.push_back(std::move(*region));
    }
    return parsed;
}

// The box enclosing every region that holds a position; none when no region does.
std::expected<std::optional<Boundary>, std::string> enclosing_box(
    const std::vector<LitematicaRegion>& regions) {
    std::array<std::int64_t, 3> low{}, high{};
    bool any = false;
    for (const LitematicaRegion& region : regions) {
        const Boundary& box = region.box;
        if (box.volume() == 0) continue;
        const std::array<std::int64_t, 3> min = {box.min_x, box.min_y, box.min_z};
        const std::array<std::int64_t, 3> size = {box.d_x, box.d_y, box.d_z};
        for (std::size_t axis = 0; axis < 3; ++axis) {
            const std::int64_t max = min[axis] + size[axis] - 1;
            low[axis] = any ? std::min(low[axis], min[axis]) : min[axis];
            high[axis] = any ? std::max(high[axis], max) : max;
        }
        any = true;
    }
    if (!any) return std::nullopt;
    // Each extent is at most 2^32, so that a product checked at every step cannot wrap.
    std::array<std::uint64_t, 3> extent{};
    std::uint64_t volume = 1;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        extent[axis] = static_cast<std::uint64_t>(high[axis] - low[axis] + 1);
        if (volume <= kMaxPositions) volume *= extent[axis];
    }
    if (volume > kMaxPositions) {
        return error("Regions enclose " + std::to_string(extent[0]) + " x " +
                     std::to_string(extent[1]) + " x " + std::to_string(extent[2]) +
                     " positions, more than 4294967295");
    }
    const Boundary box(static_cast<std::int32_t>(low[0]), static_cast<std::int32_t>(low[1]),
                       static_cast<std::int32_t>(low[2]), static_cast<std::uint32_t>(extent[0]),
                       static_cast<std::uint32_t>(extent[1]),
                       static_cast<std::uint32_t>(extent[2]));
    return box;
}

// Walks a region's indices and hands each position to `place` with its index in the XYZ walk
// of `box` and its number in the shared palette (`first` + its index in the region's palette),
// kEmpty for air, which must not replace an earlier region's block. Adds to `counts` (by
// number) how many positions of the region each of its numbers holds.
template <typename Place>
std::expected<void, std::string> place_region(const LitematicaRegion& region, const Boundary& box,
                                              std::int32_t first, Place place,
                                              std::vector<std::uint64_t>& counts) {
    // One number per palette index, kEmpty for air, so that the walk does no look-up.
    std::vector<std::int32_t> numbers(region.palette.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        numbers[i] = region.palette[i]->is_air() ? DecodedBlocks::kEmpty
                                                 : first + static_cast<std::int32_t>(i);
    }
    const Boundary& own = region.box;
    const std::uint64_t x_stride = std::uint64_t{box.d_y} * box.d_z;
    const auto offset = [](std::int32_t value, std::int32_t min) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(value) - min);
    };
    const std::uint64_t x0 = offset(own.min_x, box.min_x);
    const std::uint64_t y0 = offset(own.min_y, box.min_y);
    const std::uint64_t z0 = offset(own.min_z, box.min_z);
    const std::uint64_t palette_size = numbers.size();
    PackedIndices indices(region.states, region.bits());
    // A layer (one y) at a time, decoded in the file's order and then placed z row by z row,
    // so that the writes into the box run along z instead of jumping by a whole x slice; the
    // layer is read in tiles that stay in the first-level cache.
    constexpr std::uint64_t kTile = 32;
    const std::uint64_t width = own.d_x, length = own.d_z;
    std::vector<std::int32_t> layer(width * length);
    // Four lanes of counters, so that a run of one index does not wait on one counter.
    constexpr std::uint64_t kLanes = 4;
    std::vector<std::uint64_t> lanes(palette_size * kLanes, 0);
    for (std::uint64_t y = 0; y < own.d_y; ++y) {
        for (std::uint64_t i = 0; i < layer.size(); ++i) {
            const std::uint64_t value = indices.next();
            if (value >= palette_size) {
                return region_error(region.name, "Block state index " + std::to_string(value) +
                                                     " is outside the palette of " +
                                                     std::to_string(palette_size) + " entries");
            }
            layer[i] = numbers[value];
            ++lanes[value * kLanes + i % kLanes];
        }
        for (std::uint64_t xt = 0; xt < width; xt += kTile) {
            for (std::uint64_t zt = 0; zt < length; zt += kTile) {
                const std::uint64_t z_end = std::min(zt + kTile, length);
                for (std::uint64_t x = xt; x < std::min(xt + kTile, width); ++x) {
                    const std::uint64_t row = (x0 + x) * x_stride + (y0 + y) * box.d_z + z0;
                    for (std::uint64_t z = zt; z < z_end; ++z)
                        place(row + z, layer[z * width + x]);
                }
            }
        }
    }
    for (std::uint64_t value = 0; value < palette_size; ++value) {
        if (numbers[value] == DecodedBlocks::kEmpty) continue;
        for (std::uint64_t lane = 0; lane < kLanes; ++lane)
            counts[static_cast<std::uint64_t>(first) + value] += lanes[value * kLanes + lane];
    }
    return {};
}

// Whether a region shares a position with an earlier one, whose blocks its blocks replace.
bool overlaps_earlier(const std::vector<LitematicaRegion>& regions, std::size_t later) {
    const auto apart = [](const Boundary& a, const Boundary& b) {
        const std::array<std::int64_t, 3> a_min = {a.min_x, a.min_y, a.min_z};
        const std::array<std::int64_t, 3> b_min = {b.min_x, b.min_y, b.min_z};
        const std::array<std::int64_t, 3> a_size = {a.d_x, a.d_y, a.d_z};
        const std::array<std::int64_t, 3> b_size = {b.d_x, b.d_y, b.d_z};
        for (std::size_t axis = 0; axis < 3; ++axis) {
            if (a_min[axis] + a_size[axis] <= b_min[axis] ||
                b_min[axis] + b_size[axis] <= a_min[axis])
                return true;
        }
        return false;
    };
    const Boundary& box = regions[later].box;
    if (box.volume() == 0) return false;
    for (std::size_t i = 0; i < later; ++i) {
        if (regions[i].box.volume() != 0 && !apart(box, regions[i].box)) return true;
    }
    return false;
}

// All regions' blocks in one box: later regions' blocks over earlier ones.
std::expected<DecodedBlocks, std::string> place_regions(
    const std::vector<LitematicaRegion>& regions, const Boundary& box) {
    PaletteLookup::Palette palette;
    std::uint64_t covered = 0;
    std::uint64_t first = 0;
    for (const LitematicaRegion& region : regions) {
        covered += region.box.volume();
        if (first + region.palette.size() > std::numeric_limits<std::int32_t>::max())
            return error("More than 2147483647 palette entries in all regions");
        for (const BlockStateRef& state : region.palette)
            palette.emplace_hint(palette.end(), static_cast<std::int32_t>(first++), state);
    }
    // A number per position while the regions cover at least a quarter of the box.
    const bool dense = covered >= box.volume() / 4;
    std::vector<std::int32_t> ids;
    std::vector<DecodedBlocks::Entry> entries;
    if (dense) {
        reserve_huge(ids, box.volume());
        ids.assign(box.volume(), DecodedBlocks::kEmpty);
    }
    std::vector<std::uint64_t> counts(first, 0);  // by number
    std::int32_t next = 0;
    for (std::size_t r = 0; r < regions.size(); ++r) {
        const LitematicaRegion& region = regions[r];
        const std::int32_t first_number = next;
        next += static_cast<std::int32_t>(region.palette.size());
        std::expected<void, std::string> placed;
        if (!dense) {
            placed = place_region(
                region, box, first_number,
                [&](std::uint64_t index, std::int32_t id) {
                    if (id == DecodedBlocks::kEmpty) return;
                    entries.push_back({static_cast<std::uint32_t>(index), id});
                },
                counts);
        } else if (!overlaps_earlier(regions, r)) {
            placed = place_region(
                region, box, first_number,
                [&](std::uint64_t index, std::int32_t id) {
                    // A select, not a branch: air and blocks mix at random.
                    ids[index] = id != DecodedBlocks::kEmpty ? id : ids[index];
                },
                counts);
        } else {
            placed = place_region(
                region, box, first_number,
                [&](std::uint64_t index, std::int32_t id) {
                    if (id == DecodedBlocks::kEmpty) return;
                    // The block it replaces no longer counts.
                    const std::int32_t replaced = ids[index];
                    if (replaced != DecodedBlocks::kEmpty)
                        --counts[static_cast<std::uint64_t>(replaced)];
                    ids[index] = id;
                },
                counts);
        }
        if (!placed) return std::unexpected(placed.error());
    }
    PaletteLookup lookup(std::move(palette));
    if (dense) {
        DecodedBlocks blocks =
            DecodedBlocks::dense(box, AxisOrder::XYZ, std::move(lookup), std::move(ids));
        std::vector<DecodedBlocks::Count> held;
        for (std::size_t number = 0; number < counts.size(); ++number) {
            if (counts[number] != 0)
                held.emplace_back(static_cast<std::int32_t>(number), counts[number]);
        }
        blocks.set_counts(std::move(held));
        return blocks;
    }
    return DecodedBlocks::sparse(box, AxisOrder::XYZ, std::move(lookup), std::move(entries));
}

// The header keeps whole what the metadata and the block entity and entity calls are made of.
bool kept_whole(std::string_view name, std::size_t depth) {
    return LitematicaParts::kept_whole(name, depth) || litematica_whole_entry(name, depth);
}

}  // namespace

LitematicaSchematicInputStream::LitematicaSchematicInputStream(std::unique_ptr<ByteSource> source)
    : WholeInputReader(kFormatKey), source_(std::move(source)) {}

std::expected<WholeInputReader::Content, std::string>
LitematicaSchematicInputStream::read_content() {
    // Blocks leave only once the whole input is known sound, however the bytes arrived.
    auto document = read_nbt_document_to_end(std::move(source_),
                                             NbtKeep{.entry = kept_entry, .whole = kept_whole});
    if (!document) return error("Failed to read NBT data: " + document.error());
    const NbtValue& root = document->root;
    if (root.kind != TagKind::Compound) return error("Root tag is not a Compound");
    const NbtValue* version = root.compound().find("Version");
    if (version == nullptr || version->kind != TagKind::Int)
        return error("Missing or invalid 'Version' tag");
    if (version->integer() < 4 || version->integer() > 7) {
        return error("Unsupported version " + std::to_string(version->integer()) +
                     " (versions 4 to 7 are read)");
    }
    const NbtValue* regions = root.compound().find("Regions");
    if (regions == nullptr || regions->kind != TagKind::Compound)
        return error("Missing or invalid 'Regions' tag");
    const auto parsed = regions_of(regions->compound());
    if (!parsed) return std::unexpected(parsed.error());
    const auto box = enclosing_box(*parsed);
    if (!box) return std::unexpected(box.error());
    auto blocks = place_regions(*parsed, box->value_or(Boundary()));
    if (!blocks) return std::unexpected(std::move(blocks.error()));
    parts_ = LitematicaParts::take_from(document->root.compound().find("Regions")->compound());
    metadata_entries_ = litematica_metadata_entries(root.compound(), *box);
    return Content{std::move(*blocks), *box};
}

std::expected<std::vector<BlockEntity>, std::string>
LitematicaSchematicInputStream::block_entities() {
    return copied(shared_block_entities());
}

std::expected<std::vector<Entity>, std::string> LitematicaSchematicInputStream::entities() {
    return copied(shared_entities());
}

// The boundary decodes the file once and keeps its failure, so that these never read it again.
std::expected<SharedList<BlockEntity>, std::string>
LitematicaSchematicInputStream::shared_block_entities() {
    return block_entities_.get([&]() -> std::expected<std::vector<BlockEntity>, std::string> {
        const auto box = boundary();
        if (!box) return std::unexpected(box.error());
        return parts_.take_block_entities(*box);
    });
}

std::expected<SharedList<Entity>, std::string> LitematicaSchematicInputStream::shared_entities() {
    return entities_.get([&]() -> std::expected<std::vector<Entity>, std::string> {
        if (const auto box = boundary(); !box) return std::unexpected(box.error());
        return parts_.take_entities();
    });
}

std::unique_ptr<SchematicInputStream> new_litematica_stream(std::unique_ptr<ByteSource> source) {
    return std::make_unique<LitematicaSchematicInputStream>(std::move(source));
}

}  // namespace qubra
