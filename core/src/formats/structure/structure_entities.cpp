/*
 * Collects a structure file's block entities and entities from the events the reader streams past.
 * `see_outside` and `see` pass events to `feed`, which drives two event trees: one for an
 * `entities` list begun outside the block lists, one for a block entry's `nbt` compound.
 * `begin_block_nbt` starts the second tree, and `end_block_entry` pairs its finished compound with
 * that entry's position. The `take_` methods later turn what was kept into values, failing on the
 * first malformed element.
 */
#include "formats/structure/structure_entities.hpp"

#include "formats/file_parts.hpp"

namespace qubra {

namespace {

// Prefixes every failure raised in this file, so callers see "Mojang: ..." like the reader's own
// errors.
std::unexpected<std::string> error(std::string message) {
    return std::unexpected("Mojang: " + std::move(message));
}

// The length test rejects most names before the lowercase copy; "Entities" and "ENTITIES" match
// alike.
bool names_entities(const NbtEvent& event) {
    if (event.kind != NbtEventKind::ListStart || !event.named || event.name.size() != 8)
        return false;
    std::string lower = event.name;
    for (char& c : lower)
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return lower == "entities";
}

}  // namespace

// Both trees take the same event; an `add` returning true means that tree is complete and is moved
// out. Array contents are kept only while a tree builds, and read past otherwise.
void StructureParts::feed(const NbtEvent& event, NbtEventParser& parser) {
    if (entity_list_.building() && entity_list_.add(event))
        entity_lists_.push_back(entity_list_.take());
    if (block_nbt_.building() && block_nbt_.add(event)) entry_nbt_ = block_nbt_.take();
    parser.keep_array_contents(entity_list_.building() || block_nbt_.building());
}

void StructureParts::see_outside(const NbtEvent& event, NbtEventParser& parser) {
    // While a list is gathering, a nested "entities" list is just part of it, not a new start.
    if (entity_list_.building() || !names_entities(event)) return feed(event, parser);
    entity_list_.add(event);
    parser.keep_array_contents(true);
}

void StructureParts::see(const NbtEvent& event, NbtEventParser& parser) {
    feed(event, parser);
}

void StructureParts::begin_block_nbt(const NbtEvent& event, NbtEventParser& parser) {
    // A compound named `nbt` inside data already being built belongs to it and starts nothing.
    if (block_nbt_.building()) return;
    block_nbt_.add(event);
    parser.keep_array_contents(true);
}

void StructureParts::end_block_entry(std::optional<std::array<std::int32_t, 3>> position) {
    // Entries without `nbt` leave nothing; a missing position is still kept here and refused when
    // taken.
    if (!entry_nbt_) return;
    block_entities_.push_back({position, std::move(*entry_nbt_)});
    entry_nbt_.reset();
}

std::expected<std::vector<BlockEntity>, std::string> StructureParts::take_block_entities(
    const std::optional<Boundary>& box) {
    std::vector<BlockEntity> result;
    result.reserve(block_entities_.size());
    for (std::size_t i = 0; i < block_entities_.size(); ++i) {
        KeptBlockEntity& kept = block_entities_[i];
        const auto fail = [&](const std::string& why) {
            return error(element_name("block entity", i) + ": " + why);
        };
        if (!kept.position) return fail("its block entry has no position");
        const auto [x, y, z] = *kept.position;
        const auto position = position_in({x, y, z}, box);
        if (!position) return fail(position.error());
        NbtCompound& nbt = kept.nbt.compound();
        auto id = id_entry(nbt);
        if (!id) return fail(id.error());
        result.push_back({*position, std::move(*id), without(std::move(nbt), {"id"})});
    }
    return result;
}

std::expected<std::vector<Entity>, std::string> StructureParts::take_entities() {
    std::vector<Entity> result;
    // Numbering runs across all lists, so the second list's first element follows every element of
    // the first.
    std::size_t index = 0;
    for (NbtValue& list : entity_lists_) {
        const auto elements = compounds_of(&list, "entities");
        if (!elements) return error(elements.error());
        for (NbtValue& element : *elements) {
            const std::size_t current = index++;
            const auto fail = [&](const std::string& why) {
                return error(element_name("entity", current) + ": " + why);
            };
            const auto position = double_triple(element.compound().find("pos"));
            if (!position) return fail(position.error());
            NbtValue* nbt = element.compound().find("nbt");
            // An `nbt` entry of another kind counts as absent.
            if (nbt != nullptr && nbt->kind != TagKind::Compound) nbt = nullptr;
            if (nbt == nullptr) return fail("has no 'nbt' Compound");
            auto id = id_entry(nbt->compound());
            if (!id) return fail(id.error());
            result.push_back(
                {*position, std::move(*id), without(std::move(nbt->compound()), {"id"})});
        }
    }
    return result;
}

}  // namespace qubra
