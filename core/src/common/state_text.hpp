#pragma once

#include <string>

#include "common/block_state.hpp"

namespace qubra {

// The text form of a state, "name[key=value, key=value]" ("name[]" without properties): what
// Python shows for it, and the order of the states of an array export.
std::string state_text(const BlockState& state);

}  // namespace qubra
