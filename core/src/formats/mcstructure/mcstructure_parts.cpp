/*
 * Holds a structure file's block entity and entity data, taken out of the document once the blocks
 * are decoded, and turns them into values on request. take_from must run first.
 * take_block_entities maps each decimal key of `block_position_data` back to a position in the
 * box, and take_entities hands `entities` to entities_of with the origin to take away.
 */
#include "formats/mcstructure/mcstructure_parts.hpp"

#include <charconv>

#include "formats/file_parts.hpp"

namespace qubra {

namespace {

std::unexpected<std::string> error(std::string message) {
    return std::unexpected("MCSTRUCTURE: " + std::move(message));
}

// The index a key writes in decimal, when it is one of the box's positions.
std::optional<std::uint64_t> position_index(const std::string& key, const Boundary& box) {
    std::uint64_t index = 0;
    const char* end = key.data() + key.size();
    const auto [stop, fault] = std::from_chars(key.data(), end, index);
    // Rejected: an empty key, any sign, space or other text around the digits, a number too big
    // for 64 bits, and an index at or past the box's volume; leading zeros pass, so "007" is 7.
    if (key.empty() || fault != std::errc() || stop != end || index >= box.volume())
        return std::nullopt;
    return index;
}

}  // namespace

McstructureParts McstructureParts::take_from(NbtCompound& structure, NbtCompound& default_palette) {
    McstructureParts parts;
    parts.block_position_data_ = moved_out(default_palette, "block_position_data");
    parts.entities_ = moved_out(structure, "entities");
    return parts;
}

std::expected<std::vector<BlockEntity>, std::string> McstructureParts::take_block_entities(
    const Boundary& box) {
    std::vector<BlockEntity> result;
    if (!block_position_data_) return result;
    if (block_position_data_->kind != TagKind::Compound)
        return error("'block_position_data' is not a Compound");
    NbtCompound& entries = block_position_data_->compound();
    // Keys count z fastest, then y, then x: in a box of 2 by 3 by 4, key 17 is x 17 / 12 = 1, y 17
    // / 4 % 3 = 1, z 17 % 4 = 1.
    const std::uint64_t z_count = box.d_z;
    const std::uint64_t yz_count = std::uint64_t{box.d_y} * box.d_z;
    for (std::size_t i = 0; i < entries.names.size(); ++i) {
        const std::string& key = entries.names[i];
        const auto fail = [&](const std::string& why) {
            return error("block entity at '" + key + "': " + why);
        };
        if (entries.values[i].kind != TagKind::Compound) return fail("is not a Compound");
        NbtValue* data = entries.values[i].compound().find("block_entity_data");
        // An entry with no `block_entity_data` is skipped before its key is checked, but only
        // after it is found to be a Compound.
        if (data == nullptr) continue;
        if (data->kind != TagKind::Compound) return fail("'block_entity_data' is not a Compound");
        const auto index = position_index(key, box);
        if (!index) return fail("the key is not the index of a position in the box");
        auto id = id_entry(data->compound());
        if (!id) return fail(id.error());
        const BlockPosition position{static_cast<std::int32_t>(*index / yz_count),
                                     static_cast<std::int32_t>(*index / z_count % box.d_y),
                                     static_cast<std::int32_t>(*index % z_count)};
        result.push_back({position, std::move(*id),
                          without(std::move(data->compound()), {"id", "x", "y", "z"})});
    }
    return result;
}

std::expected<std::vector<Entity>, std::string> McstructureParts::take_entities(
    const std::array<std::int32_t, 3>& origin) {
    auto entities = entities_of(entities_, "entities", "Pos", "identifier", origin);
    // entities_of's errors get this format's prefix.
    if (!entities) return error(entities.error());
    return entities;
}

}  // namespace qubra
