/*
 * Builds the display text and the file text of a block state. The file text is parsed back and
 * compared with the state, so a state whose text would read as a different state is reported as an
 * error instead of returned.
 */
#include "common/state_text.hpp"

namespace qubra {

std::string state_text(const BlockState& state) {
    std::string text = state.name() + "[";
    bool first = true;
    for (const auto& [key, value] : state.properties()) {
        text += (first ? "" : ", ") + key + "=" + value;
        first = false;
    }
    return text + "]";
}

std::expected<std::string, std::string> file_state_text(const BlockState& state) {
    std::string text = state.name();
    if (!state.properties().empty()) {
        char separator = '[';
        for (const auto& [key, value] : state.properties()) {
            text += separator + key + "=" + value;
            separator = ',';
        }
        text += ']';
    }
    const auto parsed = BlockState::from_string(text);
    // Equality checks hash, name and property order, so a reordered read-back also fails.
    if (!parsed || !(**parsed == state))
        return std::unexpected("the state " + state_text(state) + " has no text that reads back");
    return text;
}

}  // namespace qubra
