/*
 * Turns a `block_palette` List into block states, one per entry in stored order. Each entry must
 * be a Compound with a `name` String and may have a `states` Compound whose values are Bytes,
 * Shorts, Ints or Strings; the first entry that breaks this fails the whole palette with its index
 * in the message.
 */
#include "formats/mcstructure/mcstructure_palette.hpp"

namespace qubra {

namespace {

std::unexpected<std::string> entry_error(std::size_t index, const std::string& why) {
    return std::unexpected("palette entry " + std::to_string(index) + " " + why);
}

std::expected<std::string, std::string> state_value(const NbtValue& value) {
    switch (value.kind) {
        case TagKind::Byte:
        case TagKind::Short:
        case TagKind::Int:
            // Integers become decimal text, so a Byte 1 is "1" and an Int -5 is "-5".
            return std::to_string(value.integer());
        case TagKind::String:
            return std::get<std::string>(value.value);
        default:
            return std::unexpected("is a " + std::string(tag_kind_name(value.kind)) +
                                   ", not a Byte, Short, Int or String");
    }
}

std::expected<BlockStateRef, std::string> state_of(const NbtValue& entry, std::size_t index) {
    if (entry.kind != TagKind::Compound) return entry_error(index, "is not a Compound");
    const NbtCompound& compound = entry.compound();
    // A `name` of another kind reports the same error as a missing one.
    const NbtValue* name = compound.find("name", TagKind::String);
    if (name == nullptr) return entry_error(index, "has no 'name' String");
    Properties properties;
    // `states` is optional: without it the state has no properties.
    if (const NbtValue* states = compound.find("states")) {
        if (states->kind != TagKind::Compound)
            return entry_error(index, "has 'states' that are not a Compound");
        const NbtCompound& entries = states->compound();
        properties.reserve(entries.names.size());
        // Properties keep the stored order and every name as stored, duplicates included.
        for (std::size_t i = 0; i < entries.names.size(); ++i) {
            auto text = state_value(entries.values[i]);
            if (!text)
                return entry_error(index, "state '" + entries.names[i] + "' " + text.error());
            properties.emplace_back(entries.names[i], std::move(*text));
        }
    }
    return BlockState::create(std::get<std::string>(name->value), std::move(properties));
}

}  // namespace

std::expected<std::vector<BlockStateRef>, std::string> mcstructure_palette(
    const NbtValue& block_palette) {
    if (block_palette.kind != TagKind::List)
        return std::unexpected(std::string("'block_palette' is not a List"));
    const auto& entries = std::get<NbtList>(block_palette.value).items;
    std::vector<BlockStateRef> states;
    states.reserve(entries.size());
    // Entry i becomes states[i], so the file's indices map to states by position.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto state = state_of(entries[i], i);
        if (!state) return std::unexpected(std::move(state.error()));
        states.push_back(std::move(*state));
    }
    return states;
}

}  // namespace qubra
