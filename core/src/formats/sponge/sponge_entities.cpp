/*
 * Reads the block entities and entities of a Sponge schematic in both layouts. take_from moves the
 * lists out of the document and notes whether Blocks is a compound (nested) or not (flat). The
 * take methods then turn each list element into a position, an id and its own data. Block entity
 * positions go through position_in with the box, and entity positions are shifted by the file's
 * Offset in the flat layout only.
 */
#include "formats/sponge/sponge_entities.hpp"

#include <array>

#include "formats/file_parts.hpp"

namespace qubra {

namespace {

std::unexpected<std::string> error(std::string message) {
    return std::unexpected("Sponge: " + std::move(message));
}

// Version 3 keeps the element's own data in `Data`; the flat layout holds it beside the
// position and id.
std::expected<NbtCompound, std::string> data_of(NbtCompound& element, bool nested) {
    // In the flat layout the element itself, without Pos and Id, is the data.
    if (!nested) return without(std::move(element), {"Pos", "Id"});
    NbtValue* data = element.find("Data");
    // A nested element without Data gets empty data rather than failing.
    if (data == nullptr) return NbtCompound{};
    if (data->kind != TagKind::Compound)
        return std::unexpected(std::string("'Data' is not a Compound"));
    return std::move(data->compound());
}

}  // namespace

bool SpongeParts::kept_whole(std::string_view name, std::size_t depth) {
    constexpr std::size_t kNestedBlockEntities = 3;  // root, Schematic, Blocks, the list
    // Depth 3 is the list inside Schematic's Blocks, where only BlockEntities is kept.
    if (depth == kNestedBlockEntities) return name == "BlockEntities";
    return depth <= 2 && (name == "BlockEntities" || name == "TileEntities" || name == "Entities");
}

SpongeParts SpongeParts::take_from(NbtCompound& schematic) {
    SpongeParts parts;
    NbtValue* blocks = schematic.find("Blocks");
    parts.nested_ = blocks != nullptr && blocks->kind == TagKind::Compound;
    if (parts.nested_) {
        parts.block_entities_ = moved_out(blocks->compound(), "BlockEntities");
    } else {
        // The flat layout takes BlockEntities and, only when that is absent, TileEntities.
        parts.block_entities_ = moved_out(schematic, "BlockEntities");
        if (!parts.block_entities_) parts.block_entities_ = moved_out(schematic, "TileEntities");
    }
    parts.entities_ = moved_out(schematic, "Entities");
    // Offset is copied, not moved, and is only checked in take_entities.
    if (const NbtValue* offset = schematic.find("Offset")) parts.offset_ = *offset;
    return parts;
}

std::expected<std::vector<BlockEntity>, std::string> SpongeParts::take_block_entities(
    const std::optional<Boundary>& box) {
    const auto elements = compounds_of(kept_list(block_entities_), "BlockEntities");
    if (!elements) return error(elements.error());
    std::vector<BlockEntity> result;
    result.reserve(elements->size());
    for (std::size_t i = 0; i < elements->size(); ++i) {
        NbtCompound& element = (*elements)[i].compound();
        // Each failure names the element by its place in the list and ends the whole call.
        const auto fail = [&](const std::string& why) {
            return error(element_name("block entity", i) + ": " + why);
        };
        const NbtValue* pos = element.find("Pos", TagKind::IntArray);
        if (pos == nullptr) return fail("has no 'Pos' Int array");
        const auto& xyz = std::get<std::vector<std::int32_t>>(pos->value);
        if (xyz.size() != 3) return fail("'Pos' does not hold 3 Ints");
        const auto position = position_in({xyz[0], xyz[1], xyz[2]}, box);
        if (!position) return fail(position.error());
        auto id = id_entry(element, "Id");
        if (!id) return fail(id.error());
        auto data = data_of(element, nested_);
        if (!data) return fail(data.error());
        result.push_back({*position, std::move(*id), std::move(*data)});
    }
    return result;
}

std::expected<std::vector<Entity>, std::string> SpongeParts::take_entities() {
    const auto elements = compounds_of(kept_list(entities_), "Entities");
    if (!elements) return error(elements.error());
    std::array<double, 3> offset{};
    // Offset is read only for the flat layout and only when there are entities to shift, so a
    // malformed Offset fails nothing otherwise.
    if (offset_ && !nested_ && !elements->empty()) {
        const auto* ints = std::get_if<std::vector<std::int32_t>>(&offset_->value);
        if (offset_->kind != TagKind::IntArray || ints == nullptr || ints->size() != 3)
            return error("'Offset' is not an Int array of 3");
        offset = {static_cast<double>((*ints)[0]), static_cast<double>((*ints)[1]),
                  static_cast<double>((*ints)[2])};
    }
    std::vector<Entity> result;
    result.reserve(elements->size());
    for (std::size_t i = 0; i < elements->size(); ++i) {
        NbtCompound& element = (*elements)[i].compound();
        const auto fail = [&](const std::string& why) {
            return error(element_name("entity", i) + ": " + why);
        };
        auto position = double_triple(element.find("Pos"));
        if (!position) return fail(position.error());
        // Example: Offset [10, 64, -5] and Pos [12.5, 65, -3] give [2.5, 1, 2].
        for (std::size_t axis = 0; axis < 3; ++axis)
            (*position)[axis] -= offset[axis];
        auto id = id_entry(element, "Id");
        if (!id) return fail(id.error());
        auto data = data_of(element, nested_);
        if (!data) return fail(data.error());
        result.push_back({*position, std::move(*id), std::move(*data)});
    }
    return result;
}

}  // namespace qubra
