#include "formats/litematica/litematica_region_writer.hpp"

#include <cmath>
#include <limits>

#include "formats/litematica/litematica_block_states.hpp"
#include "formats/state_compound.hpp"
#include "nbt/nbt_tree_writer.hpp"

namespace qubra {

namespace {

using Result = std::expected<void, std::string>;

constexpr std::int64_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::array<std::string_view, 3> kAxes = {"x", "y", "z"};

std::array<std::int64_t, 3> min_of(const Boundary& box) {
    return {box.min_x, box.min_y, box.min_z};
}

std::array<std::int64_t, 3> extent_of(const Boundary& box) {
    return {box.d_x, box.d_y, box.d_z};
}

std::string name_of(const SchematicMetadata& metadata) {
    if (!metadata.regions.empty()) return metadata.regions.front().name;
    return metadata.name.value_or("Unnamed");
}

// Whether the file's one region covers exactly the box: its corner and signed size then stay.
bool covers_box(const RegionInfo& region, const Boundary& box) {
    const auto min = min_of(box);
    const auto extent = extent_of(box);
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const std::int64_t size = region.size[axis];
        const std::int64_t region_min = region.position[axis] + (size < 0 ? size + 1 : 0);
        if (region_min != min[axis] || (size < 0 ? -size : size) != extent[axis]) return false;
    }
    return true;
}

Result write_vector(NbtWriter& writer, std::string_view name,
                    const std::array<std::int32_t, 3>& vector) {
    if (auto header = writer.entry(TagKind::Compound, name); !header) return header;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (auto entry = writer.entry(TagKind::Int, kAxes[axis]); !entry) return entry;
        writer.int_value(vector[axis]);
    }
    writer.end_compound();
    return {};
}

Result write_block_states(NbtWriter& writer, const SchematicContents& contents,
                          const std::vector<std::uint64_t>& counts) {
    const LitematicaBlockStates states = litematica_block_states(contents, counts);
    if (auto header = writer.entry(TagKind::List, "BlockStatePalette"); !header) return header;
    if (auto list = writer.list(TagKind::Compound, states.palette.size()); !list) return list;
    for (const BlockStateRef& state : states.palette) {
        if (auto written = write_state_compound(writer, *state); !written) return written;
    }
    if (auto header = writer.entry(TagKind::LongArray, "BlockStates"); !header) return header;
    return writer.raw_array(TagKind::LongArray, std::as_bytes(std::span(states.words)),
                            std::endian::native);
}

Result write_id(NbtWriter& writer, const std::string& id) {
    if (auto header = writer.entry(TagKind::String, "id"); !header) return header;
    return writer.string(id);
}

// A block entity as Litematica stores it: its data, its id (Litematica's own files may lack
// it, and then so does the entry) and its place from the region's minimum corner.
Result write_block_entity(NbtWriter& writer, const BlockEntity& block_entity, const Boundary& box,
                          std::size_t index) {
    const BlockPosition& at = block_entity.position;
    if (!box.contains(at)) {
        return std::unexpected("block entity " + std::to_string(index) + " at " +
                               std::to_string(at.x) + ", " + std::to_string(at.y) + ", " +
                               std::to_string(at.z) + " lies outside the box");
    }
    constexpr std::array<std::string_view, 4> kWritten = {"x", "y", "z", "id"};
    if (auto data = write_nbt_entries(writer, block_entity.data, kWritten); !data) return data;
    if (!block_entity.id.empty()) {
        if (auto id = write_id(writer, block_entity.id); !id) return id;
    }
    const std::array<std::int64_t, 3> xyz = {at.x, at.y, at.z};
    const auto min = min_of(box);
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (auto entry = writer.entry(TagKind::Int, kAxes[axis]); !entry) return entry;
        writer.int_value(static_cast<std::int32_t>(xyz[axis] - min[axis]));
    }
    writer.end_compound();
    return {};
}

// An entity as Litematica stores it: its data, its id and its "Pos" from the region's
// Position corner.
Result write_entity(NbtWriter& writer, const Entity& entity, const WrittenRegion& region,
                    std::size_t index) {
    for (const double value : entity.position) {
        if (!std::isfinite(value))
            return std::unexpected("entity " + std::to_string(index) + " has no finite position");
    }
    constexpr std::array<std::string_view, 2> kWritten = {"Pos", "id"};
    if (auto data = write_nbt_entries(writer, entity.data, kWritten); !data) return data;
    if (auto id = write_id(writer, entity.id); !id) return id;
    if (auto header = writer.entry(TagKind::List, "Pos"); !header) return header;
    if (auto list = writer.list(TagKind::Double, 3); !list) return list;
    for (std::size_t axis = 0; axis < 3; ++axis)
        writer.double_value(entity.position[axis] - static_cast<double>(region.position[axis]));
    writer.end_compound();
    return {};
}

Result list_header(NbtWriter& writer, std::string_view name, std::size_t length) {
    if (auto header = writer.entry(TagKind::List, name); !header) return header;
    return writer.list(length == 0 ? TagKind::End : TagKind::Compound, length);
}

Result write_parts(NbtWriter& writer, const SchematicContents& contents,
                   const WrittenRegion& region) {
    const auto& block_entities = contents.block_entities;
    if (auto header = list_header(writer, "TileEntities", block_entities.size()); !header)
        return header;
    for (std::size_t i = 0; i < block_entities.size(); ++i) {
        if (auto written = write_block_entity(writer, block_entities[i], contents.box, i); !written)
            return written;
    }
    const auto& entities = contents.entities;
    if (auto header = list_header(writer, "Entities", entities.size()); !header) return header;
    for (std::size_t i = 0; i < entities.size(); ++i) {
        if (auto written = write_entity(writer, entities[i], region, i); !written) return written;
    }
    // The contents hold no scheduled ticks; Litematica expects both lists.
    if (auto ticks = list_header(writer, "PendingBlockTicks", 0); !ticks) return ticks;
    return list_header(writer, "PendingFluidTicks", 0);
}

}  // namespace

std::expected<WrittenRegion, std::string> written_region(const SchematicContents& contents) {
    const Boundary& box = contents.box;
    const auto min = min_of(box);
    const auto extent = extent_of(box);
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (extent[axis] > kIntMax || min[axis] + extent[axis] - 1 > kIntMax)
            return std::unexpected(std::string("the box leaves the Int range"));
    }
    if (box.volume() > static_cast<std::uint64_t>(kIntMax)) {
        return std::unexpected(std::to_string(box.volume()) +
                               " positions are more than Litematica counts (2147483647)");
    }
    WrittenRegion region{name_of(contents.metadata), {}, {}};
    const auto& regions = contents.metadata.regions;
    if (regions.size() == 1 && covers_box(regions.front(), box)) {
        region.position = regions.front().position;
        region.size = regions.front().size;
        return region;
    }
    for (std::size_t axis = 0; axis < 3; ++axis) {
        region.position[axis] = static_cast<std::int32_t>(min[axis]);
        region.size[axis] = static_cast<std::int32_t>(extent[axis]);
    }
    return region;
}

std::expected<void, std::string> write_region(NbtWriter& writer, const SchematicContents& contents,
                                              const WrittenRegion& region,
                                              const std::vector<std::uint64_t>& counts) {
    if (auto header = writer.entry(TagKind::Compound, region.name); !header) return header;
    if (auto written = write_vector(writer, "Position", region.position); !written) return written;
    if (auto written = write_vector(writer, "Size", region.size); !written) return written;
    if (auto written = write_block_states(writer, contents, counts); !written) return written;
    if (auto written = write_parts(writer, contents, region); !written) return written;
    writer.end_compound();
    return {};
}

}  // namespace qubra
