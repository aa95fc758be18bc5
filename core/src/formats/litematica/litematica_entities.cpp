/*
 * Holds the TileEntities and Entities lists of each Litematica region and turns them into
 * BlockEntity and Entity values in schematic coordinates when asked. take_from records, for each
 * region it keeps, the Position corner and the minimum corner next to that region's two lists.
 * take_block_entities offsets each x, y and z by the minimum corner and checks the result against
 * the schematic box. take_entities offsets each Pos by the Position corner. Both move element
 * compounds out as they go, so each runs after take_from and only once.
 */
#include "formats/litematica/litematica_entities.hpp"

#include <unordered_map>

#include "formats/file_parts.hpp"

namespace qubra {

namespace {

// Every failure names its region, as in "Litematica: Region 'name': has no 'x' Int".
std::unexpected<std::string> error(const std::string& region, const std::string& message) {
    return std::unexpected("Litematica: Region '" + region + "': " + message);
}

// A compound of three Ints x, y and z; zeros where the block step would have refused it.
std::array<std::int64_t, 3> vector_of(const NbtCompound& region, std::string_view name) {
    std::array<std::int64_t, 3> components{};
    const NbtValue* value = region.find(name, TagKind::Compound);
    if (value == nullptr) return components;
    const char* axes[3] = {"x", "y", "z"};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const NbtValue* component = value->compound().find(axes[axis], TagKind::Int);
        if (component != nullptr) components[axis] = component->integer();
    }
    return components;
}

}  // namespace

bool LitematicaParts::kept_whole(std::string_view name, std::size_t depth) {
    constexpr std::size_t kRegionEntries = 3;  // root, Regions, the region, its entries
    return depth == kRegionEntries && (name == "TileEntities" || name == "Entities");
}

LitematicaParts LitematicaParts::take_from(NbtCompound& regions) {
    // Maps each name to its last index. The string_view keys borrow regions.names, which this
    // function does not change.
    std::unordered_map<std::string_view, std::size_t> last;
    for (std::size_t i = 0; i < regions.names.size(); ++i)
        last[regions.names[i]] = i;
    LitematicaParts parts;
    for (std::size_t i = 0; i < regions.names.size(); ++i) {
        // Skips the earlier regions that share a name and any value that is not a Compound, so
        // only the last region of each name is kept.
        if (last[regions.names[i]] != i || regions.values[i].kind != TagKind::Compound) continue;
        NbtCompound& region = regions.values[i].compound();
        Region kept{regions.names[i], vector_of(region, "Position"), {}, {}, {}};
        // With Position x 10 and Size x -3, the minimum x is 10 + (-3 + 1) = 8, so the region
        // covers x 8, 9 and 10. A positive size leaves the minimum at Position.
        const auto size = vector_of(region, "Size");
        // A negative size extends from the corner towards negative coordinates.
        for (std::size_t axis = 0; axis < 3; ++axis)
            kept.min[axis] = kept.position[axis] + (size[axis] < 0 ? size[axis] + 1 : 0);
        kept.block_entities = moved_out(region, "TileEntities");
        kept.entities = moved_out(region, "Entities");
        parts.regions_.push_back(std::move(kept));
    }
    return parts;
}

std::expected<std::vector<BlockEntity>, std::string> LitematicaParts::take_block_entities(
    const std::optional<Boundary>& box) {
    std::vector<BlockEntity> result;
    for (Region& region : regions_) {
        // One bad list or element fails the whole call, and the entries already gathered from
        // earlier regions are discarded.
        const auto elements = compounds_of(kept_list(region.block_entities), "TileEntities");
        if (!elements) return error(region.name, elements.error());
        for (std::size_t i = 0; i < elements->size(); ++i) {
            NbtCompound& element = (*elements)[i].compound();
            const auto fail = [&](const std::string& why) {
                return error(region.name, element_name("block entity", i) + ": " + why);
            };
            std::array<std::int64_t, 3> xyz{};
            const char* axes[3] = {"x", "y", "z"};
            for (std::size_t axis = 0; axis < 3; ++axis) {
                const NbtValue* component = element.find(axes[axis], TagKind::Int);
                if (component == nullptr)
                    return fail("has no '" + std::string(axes[axis]) + "' Int");
                // A minimum x of 8 and an element x of 2 give schematic x 10. position_in then
                // checks that position against box.
                xyz[axis] = region.min[axis] + component->integer();
            }
            const auto position = position_in(xyz, box);
            if (!position) return fail(position.error());
            // Litematica often leaves the id out of block entities: then it stays empty.
            const std::string* id = string_entry(element, "id");
            // The data keeps every other tag of the element. The element is moved from here.
            result.push_back({*position, id != nullptr ? *id : std::string(),
                              without(std::move(element), {"x", "y", "z", "id"})});
        }
    }
    return result;
}

std::expected<std::vector<Entity>, std::string> LitematicaParts::take_entities() {
    std::vector<Entity> result;
    for (Region& region : regions_) {
        const auto elements = compounds_of(kept_list(region.entities), "Entities");
        if (!elements) return error(region.name, elements.error());
        for (std::size_t i = 0; i < elements->size(); ++i) {
            NbtCompound& element = (*elements)[i].compound();
            const auto fail = [&](const std::string& why) {
                return error(region.name, element_name("entity", i) + ": " + why);
            };
            auto position = double_triple(element.find("Pos"));
            if (!position) return fail(position.error());
            // In the region above, an entity with Pos x 0.5 lands at 10.5, while a block entity
            // with x 0 lands at 8.
            for (std::size_t axis = 0; axis < 3; ++axis)
                (*position)[axis] += static_cast<double>(region.position[axis]);
            // Unlike the id of a block entity, a missing or invalid id fails the entity.
            auto id = id_entry(element);
            if (!id) return fail(id.error());
            result.push_back(
                {*position, std::move(*id), without(std::move(element), {"Pos", "id"})});
        }
    }
    return result;
}

}  // namespace qubra
