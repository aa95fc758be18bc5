/*
 * Writes a block state's "Name" String and, only when it has properties, a "Properties" compound
 * of String entries, closing that compound before the state's own; the first fault of the writer
 * is returned at once and leaves the compound unfinished.
 */
#include "formats/state_compound.hpp"

namespace qubra {

std::expected<void, std::string> write_state_compound(NbtWriter& writer, const BlockState& state) {
    if (auto name = writer.entry(TagKind::String, "Name"); !name) return name;
    if (auto name = writer.string(state.name()); !name) return name;
    if (!state.properties().empty()) {
        if (auto header = writer.entry(TagKind::Compound, "Properties"); !header) return header;
        for (const auto& [key, value] : state.properties()) {
            if (auto entry = writer.entry(TagKind::String, key); !entry) return entry;
            if (auto text = writer.string(value); !text) return text;
        }
        writer.end_compound();
    }
    writer.end_compound();
    return {};
}

}  // namespace qubra
