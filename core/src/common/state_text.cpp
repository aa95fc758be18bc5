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

}  // namespace qubra
