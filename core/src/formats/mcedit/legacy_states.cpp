/*
 * Maps a file's legacy keys (id times 16 plus data) to block states. The constructor lets ids 0 to
 * 255 stand for themselves in the game's table. of_schematic then feeds each entry of the file's
 * name tables through name(), which either points a file id at a game id or records a foreign
 * name. state_of tries the foreign name first, then the game table's exact entry, then its data 0
 * entry, and otherwise builds a minecraft:legacy_block state. The parsed game table is built once
 * per process and shared by every call.
 */
#include "formats/mcedit/legacy_states.hpp"

#include <algorithm>
#include <charconv>

namespace qubra {

namespace {

constexpr std::size_t kFileIds = 1 << 16;  // Blocks with Add or AddBlocks: 16 bits at most

std::unexpected<std::string> error(std::string message) {
    return std::unexpected("MCEdit: " + std::move(message));
}

// Every text of the game's table parsed once per process.
const std::vector<BlockStateRef>& table_states() {
    // A function-local static is initialised once, even with several threads calling.
    static const std::vector<BlockStateRef> states = [] {
        std::vector<BlockStateRef> parsed;
        for (const std::string_view text : legacy_data::texts())
            parsed.push_back(*BlockState::from_string(text));  // checked by the generator
        return parsed;
    }();
    return states;
}

// Example: key 933 (id 58, data 5) gives minecraft:legacy_block[data=5,id=58].
BlockStateRef unknown_state(std::uint32_t key) {
    return BlockState::create("minecraft:legacy_block", {{"data", std::to_string(key & 15)},
                                                         {"id", std::to_string(key >> 4)}});
}

}  // namespace

const BlockStateRef* game_state(std::uint32_t game_key) {
    if (game_key >= kLegacyKeys) return nullptr;
    // Text index 0 means the table has no entry, so the others are shifted down by one into
    // table_states().
    const std::uint16_t text = legacy_data::text_of_key()[game_key];
    return text == 0 ? nullptr : &table_states()[text - 1u];
}

int game_id_of_name(std::string_view name) {
    if (name.starts_with("minecraft:")) name.remove_prefix(10);
    const auto ids = legacy_data::ids_by_name();
    // lower_bound needs ids_by_name sorted by name; the exact compare below tells a missing name
    // from the next one.
    const auto found = std::lower_bound(
        ids.begin(), ids.end(), name,
        [](const legacy_data::IdOfName& entry, std::string_view n) { return entry.name < n; });
    if (found == ids.end() || found->name != name) return -1;
    return found->id;
}

LegacyStates::LegacyStates() : game_id_(256) {
    for (std::uint16_t id = 0; id < 256; ++id)
        game_id_[id] = id;
}

std::expected<void, std::string> LegacyStates::name(std::int64_t id, std::string name) {
    // The range is checked before the cast to size_t below.
    if (id < 0 || id >= static_cast<std::int64_t>(kFileIds)) {
        return error("Name table id " + std::to_string(id) + " of '" + name +
                     "' is outside 0 to 65535");
    }
    if (name.empty()) return error("Name table entry " + std::to_string(id) + " has no name");
    if (id == 0) return {};  // id 0 is air whatever a table says
    // Grown only as far as the table names ids, so that files without one pay nothing.
    const auto index = static_cast<std::size_t>(id);
    // New slots are filled with kNotGame: a table naming only id 300 grows the vector to 301, and
    // ids 256 to 299 read as unknown unless named later.
    if (index >= game_id_.size()) game_id_.resize(index + 1, kNotGame);
    const int game_id = game_id_of_name(name);
    // Only a name with the prefix that the game knows keeps the game's numbering; a name without
    // the prefix is kept as a foreign name.
    if (name.starts_with("minecraft:") && game_id >= 0) {
        game_id_[index] = static_cast<std::uint16_t>(game_id);
        // Clearing an earlier foreign name lets a later entry for the same id win, as it also does
        // in the other direction below.
        if (index < foreign_name_.size()) foreign_name_[index].clear();
        return {};
    }
    game_id_[index] = kNotGame;
    if (index >= foreign_name_.size()) foreign_name_.resize(index + 1);
    foreign_name_[index] = std::move(name);
    return {};
}

std::expected<LegacyStates, std::string> LegacyStates::of_schematic(const NbtCompound& schematic) {
    LegacyStates states;
    // Both tables may be present; BlockIDs is read second, so its entries override Schematica's
    // for the same id.
    if (const NbtValue* mapping = schematic.find("SchematicaMapping")) {
        // Schematica's table: block name -> the saving world's id.
        if (mapping->kind != TagKind::Compound)
            return error("'SchematicaMapping' tag is not a Compound");
        const NbtCompound& entries = mapping->compound();
        for (std::size_t i = 0; i < entries.names.size(); ++i) {
            const NbtValue& id = entries.values[i];
            if (id.kind != TagKind::Short && id.kind != TagKind::Int) {
                return error("'SchematicaMapping' entry '" + entries.names[i] + "' is not a Short");
            }
            auto named = states.name(id.integer(), entries.names[i]);
            if (!named) return std::unexpected(std::move(named.error()));
        }
    }
    if (const NbtValue* mapping = schematic.find("BlockIDs")) {
        // MCEdit-Unified's table: decimal id -> block name.
        if (mapping->kind != TagKind::Compound) return error("'BlockIDs' tag is not a Compound");
        const NbtCompound& entries = mapping->compound();
        for (std::size_t i = 0; i < entries.names.size(); ++i) {
            const std::string& key = entries.names[i];
            std::int64_t id = 0;
            // from_chars takes a leading minus but not a plus or spaces; the end check rejects
            // trailing text, and negative ids fail later in name().
            const auto [end, fault] = std::from_chars(key.data(), key.data() + key.size(), id);
            if (fault != std::errc() || end != key.data() + key.size() || key.empty())
                return error("'BlockIDs' key '" + key + "' is not a number");
            const NbtValue& name = entries.values[i];
            if (name.kind != TagKind::String)
                return error("'BlockIDs' entry '" + key + "' is not a String");
            auto named = states.name(id, std::get<std::string>(name.value));
            if (!named) return std::unexpected(std::move(named.error()));
        }
    }
    return states;
}

std::pair<BlockStateRef, LegacyMatch> LegacyStates::state_of(std::uint32_t key) const {
    const std::uint32_t id = key >> 4;
    if (id < foreign_name_.size() && !foreign_name_[id].empty()) {
        return {BlockState::create(foreign_name_[id], {{"data", std::to_string(key & 15)}}),
                LegacyMatch::Named};
    }
    if (id >= game_id_.size() || game_id_[id] == kNotGame)
        return {unknown_state(key), LegacyMatch::Unknown};
    // Example: file id 300 named minecraft:wool (game id 35) with data 14 gives game key 35 << 4 |
    // 14 = 574.
    const std::uint32_t game = std::uint32_t{game_id_[id]} << 4 | (key & 15);
    if (const BlockStateRef* exact = game_state(game)) return {*exact, LegacyMatch::Exact};
    // Data values the table does not list read as data 0, as the game itself read them.
    if (const BlockStateRef* fallback = game_state(game & ~15u))
        return {*fallback, LegacyMatch::Fallback};
    return {unknown_state(key), LegacyMatch::Unknown};
}

}  // namespace qubra
