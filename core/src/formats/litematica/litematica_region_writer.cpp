/*
 * Writes one WrittenRegion as a named compound: Position and Size from the region's stored corner
 * and signed size, the palette and packed words for the region's box, then the block entities and
 * entities whose indices the region holds, and two empty tick lists. Every step goes through one
 * NbtWriter, so entries appear in call order, and each helper stops at the writer's first failure
 * and returns it. Block entity coordinates count from the box's minimum corner, entity positions
 * from the Position corner.
 */
#include "formats/litematica/litematica_region_writer.hpp"

#include <cmath>

#include "common/state_text.hpp"
#include "formats/litematica/litematica_block_states.hpp"
#include "formats/state_compound.hpp"
#include "nbt/nbt_tree_writer.hpp"

namespace qubra {

namespace {

using Result = std::expected<void, std::string>;

constexpr std::array<std::string_view, 3> kAxes = {"x", "y", "z"};

Result write_vector(NbtWriter& writer, std::string_view name,
                    const std::array<std::int32_t, 3>& vector) {
    // A failure returns at once, leaving the compound opened here unclosed.
    if (auto header = writer.entry(TagKind::Compound, name); !header) return header;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (auto entry = writer.entry(TagKind::Int, kAxes[axis]); !entry) return entry;
        writer.int_value(vector[axis]);
    }
    writer.end_compound();
    return {};
}

Result write_block_states(NbtWriter& writer, const SchematicContents& contents, const Boundary& box,
                          const std::vector<std::uint64_t>& counts) {
    // The palette and packed words are built for this box alone, so each region written gets its
    // own palette.
    const LitematicaBlockStates states = litematica_block_states(contents, box, counts);
    if (auto header = writer.entry(TagKind::List, "BlockStatePalette"); !header) return header;
    // The list is declared with palette.size() Compound elements, one written per pass of the loop
    // below.
    if (auto list = writer.list(TagKind::Compound, states.palette.size()); !list) return list;
    for (const BlockStateRef& state : states.palette) {
        // Litematica's palette entries are read back through their text: a state without
        // one would make a file that cannot be read.
        if (!state->is_air()) {
            if (auto text = file_state_text(*state); !text) return std::unexpected(text.error());
        }
        if (auto written = write_state_compound(writer, *state); !written) return written;
    }
    if (auto header = writer.entry(TagKind::LongArray, "BlockStates"); !header) return header;
    // The words go out as raw bytes, declared as native order so the writer knows the order of the
    // bytes it is given.
    return writer.raw_array(TagKind::LongArray, std::as_bytes(std::span(states.words)),
                            std::endian::native);
}

Result write_id(NbtWriter& writer, const std::string& id) {
    if (auto header = writer.entry(TagKind::String, "id"); !header) return header;
    return writer.string(id);
}

// A block entity as Litematica stores it: its data, its id (Litematica's own files may lack
// it, and then so does the entry) and its place from the minimum corner of `box`, the
// region's positions.
Result write_block_entity(NbtWriter& writer, const BlockEntity& block_entity, const Boundary& box,
                          std::size_t index) {
    const BlockPosition& at = block_entity.position;
    // The check uses the region's own box, so a block entity handed to the wrong region fails,
    // named by its index in the contents' list.
    if (!box.contains(at)) {
        return std::unexpected("block entity " + std::to_string(index) + " at " +
                               std::to_string(at.x) + ", " + std::to_string(at.y) + ", " +
                               std::to_string(at.z) + " lies outside the box");
    }
    // kWritten names the entries this function writes itself below.
    constexpr std::array<std::string_view, 4> kWritten = {"x", "y", "z", "id"};
    if (auto data = write_nbt_entries(writer, block_entity.data, kWritten); !data) return data;
    if (!block_entity.id.empty()) {
        if (auto id = write_id(writer, block_entity.id); !id) return id;
    }
    // Example: box min (10, 64, -5) and a block entity at (12, 70, -5) give x 2, y 6, z 0; the
    // difference fits an Int because the position lies in the box.
    const std::array<std::int64_t, 3> xyz = {at.x, at.y, at.z};
    const std::array<std::int64_t, 3> min = {box.min_x, box.min_y, box.min_z};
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
    // An infinite or NaN coordinate on any axis fails before anything is written for the entity.
    for (const double value : entity.position) {
        if (!std::isfinite(value))
            return std::unexpected("entity " + std::to_string(index) + " has no finite position");
    }
    constexpr std::array<std::string_view, 2> kWritten = {"Pos", "id"};
    if (auto data = write_nbt_entries(writer, entity.data, kWritten); !data) return data;
    // Unlike a block entity's, the id is written even when empty.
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
    // An empty list is declared with the End element type, the usual NBT form for an empty list.
    return writer.list(length == 0 ? TagKind::End : TagKind::Compound, length);
}

// The region's own block entities and entities; an index names one in the contents' lists.
Result write_parts(NbtWriter& writer, const SchematicContents& contents,
                   const WrittenRegion& region) {
    if (auto header = list_header(writer, "TileEntities", region.block_entities.size()); !header)
        return header;
    // Indices follow the region's list, in the contents' order as share_out or whole_box_region
    // filled it.
    for (const std::size_t i : region.block_entities) {
        if (auto written = write_block_entity(writer, contents.block_entities[i], region.box, i);
            !written)
            return written;
    }
    if (auto header = list_header(writer, "Entities", region.entities.size()); !header)
        return header;
    for (const std::size_t i : region.entities) {
        if (auto written = write_entity(writer, contents.entities[i], region, i); !written)
            return written;
    }
    // The contents hold no scheduled ticks; Litematica expects both lists.
    if (auto ticks = list_header(writer, "PendingBlockTicks", 0); !ticks) return ticks;
    return list_header(writer, "PendingFluidTicks", 0);
}

}  // namespace

std::expected<void, std::string> write_region(NbtWriter& writer, const SchematicContents& contents,
                                              const WrittenRegion& region,
                                              const std::vector<std::uint64_t>& counts) {
    // The compound is named by the region's name, which kept_regions keeps unique among kept
    // regions.
    if (auto header = writer.entry(TagKind::Compound, region.name); !header) return header;
    if (auto written = write_vector(writer, "Position", region.position); !written) return written;
    if (auto written = write_vector(writer, "Size", region.size); !written) return written;
    if (auto written = write_block_states(writer, contents, region.box, counts); !written)
        return written;
    if (auto written = write_parts(writer, contents, region); !written) return written;
    writer.end_compound();
    return {};
}

}  // namespace qubra
