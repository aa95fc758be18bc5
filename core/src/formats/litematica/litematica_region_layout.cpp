/*
 * Decides the regions a SchematicContents is written as. region_layout first checks the box
 * against Int limits, then either keeps the metadata's regions (checked for names and bounds by
 * kept_regions, given their block entities and entities by share_out, and scanned by
 * blocks_in_no_region for non-air blocks no region covers) or builds one region over the whole box
 * with whole_box_region. Kept regions are used only when neither a block nor a block entity lies
 * outside all of them; otherwise a loss line says what would have been lost and the single region
 * is written instead.
 */
#include "formats/litematica/litematica_region_layout.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <utility>

#include "formats/write_losses.hpp"

namespace qubra {

namespace {

constexpr std::int64_t kIntMax = std::numeric_limits<std::int32_t>::max();

std::array<std::int64_t, 3> min_of(const Boundary& box) {
    return {box.min_x, box.min_y, box.min_z};
}

std::array<std::int64_t, 3> extent_of(const Boundary& box) {
    return {box.d_x, box.d_y, box.d_z};
}

// The first metadata region's name comes before the schematic's own name; "Unnamed" is used only
// when both are absent.
std::string name_of(const SchematicMetadata& metadata) {
    if (!metadata.regions.empty()) return metadata.regions.front().name;
    return metadata.name.value_or("Unnamed");
}

// A region's minimum corner and lengths from its corner and signed size: a negative size
// extends from the corner towards lower values, as the reader takes it.
std::array<std::int64_t, 3> region_min(const RegionInfo& region) {
    std::array<std::int64_t, 3> min{};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const std::int64_t size = region.size[axis];
        // Example: position 10 with size -4 gives min 7 and length 4, covering 7 to 10.
        min[axis] = region.position[axis] + (size < 0 ? size + 1 : 0);
    }
    return min;
}

std::array<std::int64_t, 3> region_extent(const RegionInfo& region) {
    std::array<std::int64_t, 3> extent{};
    for (std::size_t axis = 0; axis < 3; ++axis)
        extent[axis] = std::abs(std::int64_t{region.size[axis]});
    return extent;
}

bool covers_box(const RegionInfo& region, const Boundary& box) {
    // Compares the minimum corner and lengths, so a region with a negative size can still cover
    // the box exactly.
    return region_min(region) == min_of(box) && region_extent(region) == extent_of(box);
}

// The region's positions when they lie inside `whole`; none when a size is 0.
std::expected<Boundary, std::string> box_inside(const RegionInfo& region, const Boundary& whole) {
    const auto min = region_min(region);
    const auto extent = region_extent(region);
    // An empty region passes wherever it lies, since it holds no positions.
    if (std::ranges::find(extent, 0) != extent.end()) return Boundary();
    const auto whole_min = min_of(whole), whole_extent = extent_of(whole);
    for (std::size_t axis = 0; axis < 3; ++axis) {
        // Ends are exclusive on both sides: a region with min 2 and extent 3 ends at 5, which may
        // equal the whole box's end.
        if (min[axis] < whole_min[axis] ||
            min[axis] + extent[axis] > whole_min[axis] + whole_extent[axis])
            return std::unexpected("the region '" + region.name + "' reaches outside the box");
    }
    // The casts hold because the region lies inside whole, which check_box has already kept within
    // Int range.
    return Boundary(static_cast<std::int32_t>(min[0]), static_cast<std::int32_t>(min[1]),
                    static_cast<std::int32_t>(min[2]), static_cast<std::uint32_t>(extent[0]),
                    static_cast<std::uint32_t>(extent[1]), static_cast<std::uint32_t>(extent[2]));
}

bool holds(const Boundary& box, const std::array<double, 3>& position) {
    const auto min = min_of(box), extent = extent_of(box);
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const double low = static_cast<double>(min[axis]);
        // Half-open test: with min 3 and extent 1 an entity at 3.5 is inside and one at 4.0 is
        // not; the negated form also rejects NaN coordinates.
        if (!(position[axis] >= low && position[axis] < low + static_cast<double>(extent[axis])))
            return false;
    }
    return true;
}

std::expected<void, std::string> check_box(const Boundary& box) {
    const auto min = min_of(box);
    const auto extent = extent_of(box);
    for (std::size_t axis = 0; axis < 3; ++axis) {
        // The minimum is already an int32, so only the length and the last position need checking;
        // a zero extent gives min - 1, which passes.
        if (extent[axis] > kIntMax || min[axis] + extent[axis] - 1 > kIntMax)
            return std::unexpected(std::string("the box leaves the Int range"));
    }
    // The volume is capped at the Int maximum even when every axis fits on its own.
    if (box.volume() > static_cast<std::uint64_t>(kIntMax)) {
        return std::unexpected(std::to_string(box.volume()) +
                               " positions are more than Litematica counts (2147483647)");
    }
    return {};
}

std::vector<std::size_t> every_index(std::size_t count) {
    std::vector<std::size_t> indices(count);
    std::iota(indices.begin(), indices.end(), std::size_t{0});
    return indices;
}

// All block entities and entities go into this one region, by index in the contents' order.
WrittenRegion whole_box_region(const SchematicContents& contents) {
    const Boundary& box = contents.box;
    WrittenRegion region{name_of(contents.metadata),
                         {},
                         {},
                         box,
                         every_index(contents.block_entities.size()),
                         every_index(contents.entities.size())};
    const auto& regions = contents.metadata.regions;
    // Copying the single region's signed size keeps, say, a size of -4 written as -4 from its own
    // corner rather than 4 from the box minimum.
    if (regions.size() == 1 && covers_box(regions.front(), box)) {
        region.position = regions.front().position;
        region.size = regions.front().size;
        return region;
    }
    const auto min = min_of(box);
    const auto extent = extent_of(box);
    for (std::size_t axis = 0; axis < 3; ++axis) {
        region.position[axis] = static_cast<std::int32_t>(min[axis]);
        region.size[axis] = static_cast<std::int32_t>(extent[axis]);
    }
    return region;
}

// The metadata's regions with their boxes, checked, holding nothing yet.
std::expected<std::vector<WrittenRegion>, std::string> kept_regions(
    const SchematicContents& contents) {
    std::vector<WrittenRegion> regions;
    regions.reserve(contents.metadata.regions.size());
    std::uint64_t volume = 0;
    for (const RegionInfo& info : contents.metadata.regions) {
        // Each name is compared with every region kept so far, so the first duplicate fails and is
        // named.
        const auto same_name = [&](const WrittenRegion& r) { return r.name == info.name; };
        if (std::ranges::any_of(regions, same_name))
            return std::unexpected("two regions are named '" + info.name + "'");
        const auto box = box_inside(info, contents.box);
        if (!box) return std::unexpected(box.error());
        // Overlapping regions count shared positions once per region, so the sum can exceed the
        // box's volume and fail even when the box alone passes.
        volume += box->volume();
        regions.push_back({info.name, info.position, info.size, *box, {}, {}});
    }
    if (volume > static_cast<std::uint64_t>(kIntMax)) {
        return std::unexpected("the regions hold " + std::to_string(volume) +
                               " positions, more than Litematica counts (2147483647)");
    }
    return regions;
}

// How many blocks (positions that are not air) lie in no region, row by row along x: the
// rows' stretches that no region covers are the only positions looked at.
std::uint64_t blocks_in_no_region(const SchematicContents& contents,
                                  const std::vector<WrittenRegion>& regions) {
    const Boundary& box = contents.box;
    // One flag per palette index, looked up per position instead of asking each state again.
    std::vector<std::uint8_t> air(contents.palette.size());
    for (std::size_t i = 0; i < air.size(); ++i)
        air[i] = contents.palette[i]->is_air() ? 1 : 0;
    const auto from_min = [](std::int32_t value, std::int32_t min) {
        return static_cast<std::uint64_t>(std::int64_t{value} - min);
    };
    std::vector<std::pair<std::uint64_t, std::uint64_t>> covered;  // x stretches of a row
    covered.reserve(regions.size());
    std::uint64_t blocks = 0;
    // Grid values sit at (y * d_z + z) * d_x + x, offsets from the box's minimum; the lambda is
    // generic so it takes whichever value array visit passes.
    contents.grid.visit([&](const auto& values) {
        const auto count = [&](std::uint64_t row, std::uint64_t from, std::uint64_t to) {
            for (std::uint64_t x = from; x < to; ++x)
                blocks += air[values[row + x]] == 0 ? 1 : 0;
        };
        for (std::uint64_t y = 0; y < box.d_y; ++y) {
            for (std::uint64_t z = 0; z < box.d_z; ++z) {
                covered.clear();
                for (const WrittenRegion& region : regions) {
                    const Boundary& own = region.box;
                    if (own.volume() == 0) continue;
                    // Every region lies inside the box, as box_inside checked, so these offsets
                    // are never negative.
                    const std::uint64_t own_y = from_min(own.min_y, box.min_y);
                    const std::uint64_t own_z = from_min(own.min_z, box.min_z);
                    if (y < own_y || y >= own_y + own.d_y || z < own_z || z >= own_z + own.d_z)
                        continue;
                    const std::uint64_t own_x = from_min(own.min_x, box.min_x);
                    covered.emplace_back(own_x, own_x + own.d_x);
                }
                // Example: with d_x 10 and stretches (2,5) and (4,7), the sweep counts x 0 and 1,
                // skips 4 because it starts before next 5, moves next to 7, and the tail counts 7
                // to 9.
                std::ranges::sort(covered);
                const std::uint64_t row = (y * box.d_z + z) * box.d_x;
                std::uint64_t next = 0;
                for (const auto& [from, to] : covered) {
                    if (from > next) count(row, next, from);
                    next = std::max(next, to);
                }
                // Counts the row after the last stretch, or the whole row when no region crosses
                // it.
                count(row, next, box.d_x);
            }
        }
    });
    return blocks;
}

std::string counted(std::uint64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Called only when blocks or block_entities is nonzero, so outside is never empty; 3, 1 and 2 give
// "... for 3 blocks and 1 block entity outside the source's 2 regions".
std::string fallback_loss(std::uint64_t blocks, std::uint64_t block_entities, std::size_t regions) {
    std::string outside;
    if (blocks != 0) outside = counted(blocks, "block", "blocks");
    if (block_entities != 0) {
        outside += (outside.empty() ? "" : " and ") +
                   counted(block_entities, "block entity", "block entities");
    }
    const std::string source = regions == 1 ? "region" : std::to_string(regions) + " regions";
    return "regions: written as one region over the box, for " + outside +
           " outside the source's " + source;
}

// Hands each block entity and entity to its region; counts the block entities in none.
std::uint64_t share_out(const SchematicContents& contents, std::vector<WrittenRegion>& regions) {
    std::uint64_t homeless = 0;
    for (std::size_t i = 0; i < contents.block_entities.size(); ++i) {
        const BlockPosition& at = contents.block_entities[i].position;
        // The first region in metadata order whose box contains the position wins, so a block
        // entity in an overlap goes to the earlier region only.
        const auto home = std::ranges::find_if(
            regions, [&](const WrittenRegion& region) { return region.box.contains(at); });
        if (home == regions.end()) {
            ++homeless;
            continue;
        }
        home->block_entities.push_back(i);
    }
    for (std::size_t i = 0; i < contents.entities.size(); ++i) {
        const auto& at = contents.entities[i].position;
        const auto home = std::ranges::find_if(
            regions, [&](const WrittenRegion& region) { return holds(region.box, at); });
        (home != regions.end() ? *home : regions.front()).entities.push_back(i);
    }
    return homeless;
}

}  // namespace

std::expected<RegionLayout, std::string> region_layout(const SchematicContents& contents,
                                                       bool keep_regions) {
    // The box is checked first on both paths, so the int32 casts in box_inside and
    // whole_box_region stay in range.
    if (auto checked = check_box(contents.box); !checked)
        return std::unexpected(std::move(checked.error()));
    const SchematicMetadata& metadata = contents.metadata;
    RegionLayout layout;
    if (keep_regions && !metadata.regions.empty()) {
        auto regions = kept_regions(contents);
        if (!regions) return std::unexpected(std::move(regions.error()));
        // share_out runs before the decision and its result is dropped on fallback, where
        // whole_box_region gives the single region every index.
        const std::uint64_t block_entities = share_out(contents, *regions);
        const std::uint64_t blocks = blocks_in_no_region(contents, *regions);
        if (blocks == 0 && block_entities == 0) {
            layout.regions = std::move(*regions);
            return layout;
        }
        layout.losses.push_back(fallback_loss(blocks, block_entities, metadata.regions.size()));
    } else {
        add_regions_loss(metadata, layout.losses);
    }
    // Reached on fallback, or when regions are not kept or the metadata names none.
    layout.regions.push_back(whole_box_region(contents));
    return layout;
}

}  // namespace qubra
