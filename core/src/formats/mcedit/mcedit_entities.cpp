/*
 * Holds the TileEntities and Entities lists moved out of the parsed root and turns them into
 * BlockEntity and Entity values on demand. take_from has to run before either take call, because
 * those calls read only the stored lists. Block entities are placed within the given box. Every
 * failure message starts with "MCEdit: ".
 */
#include "formats/mcedit/mcedit_entities.hpp"

#include <array>

#include "formats/file_parts.hpp"

namespace qubra {

namespace {

std::unexpected<std::string> error(std::string message) {
    return std::unexpected("MCEdit: " + std::move(message));
}

}  // namespace

bool MCEditParts::kept_whole(std::string_view name, std::size_t depth) {
    // Only the two lists at the root, depth 1, count; nested entries with these names do not.
    return depth == 1 && (name == "TileEntities" || name == "Entities");
}

MCEditParts MCEditParts::take_from(NbtCompound& schematic) {
    MCEditParts parts;
    parts.block_entities_ = moved_out(schematic, "TileEntities");
    parts.entities_ = moved_out(schematic, "Entities");
    return parts;
}

std::expected<std::vector<BlockEntity>, std::string> MCEditParts::take_block_entities(
    const std::optional<Boundary>& box) {
    const auto elements = compounds_of(kept_list(block_entities_), "TileEntities");
    if (!elements) return error(elements.error());
    std::vector<BlockEntity> result;
    result.reserve(elements->size());
    // The first bad element fails the whole list, so no partial list is returned.
    for (std::size_t i = 0; i < elements->size(); ++i) {
        NbtCompound& element = (*elements)[i].compound();
        const auto fail = [&](const std::string& why) {
            return error(element_name("block entity", i) + ": " + why);
        };
        std::array<std::int64_t, 3> xyz{};
        const char* axes[3] = {"x", "y", "z"};
        for (std::size_t axis = 0; axis < 3; ++axis) {
            // Coordinates must be Int tags; a coordinate of any other kind counts as missing.
            const NbtValue* component = element.find(axes[axis], TagKind::Int);
            if (component == nullptr) return fail("has no '" + std::string(axes[axis]) + "' Int");
            xyz[axis] = component->integer();
        }
        // An error from position_in fails the list, with the element's name in front of it.
        const auto position = position_in(xyz, box);
        if (!position) return fail(position.error());
        auto id = id_entry(element);
        if (!id) return fail(id.error());
        // What stays in the compound after x, y, z and id are taken out becomes the block entity's
        // data.
        result.push_back(
            {*position, std::move(*id), without(std::move(element), {"x", "y", "z", "id"})});
    }
    return result;
}

std::expected<std::vector<Entity>, std::string> MCEditParts::take_entities() {
    auto entities = entities_of(entities_, "Entities", "Pos", "id");
    if (!entities) return error(entities.error());
    return entities;
}

}  // namespace qubra
