#pragma once

#include <expected>
#include <string>

#include "common/block_state.hpp"

namespace qubra {

// The text form of a state, "name[key=value, key=value]" ("name[]" without properties): what
// Python shows for it, and the order of the states of an array export.
std::string state_text(const BlockState& state);

// The form files store a state in, "name" or "name[key=value,key=value]", when it parses back
// (BlockState::from_string) as this very state; why not otherwise (a name with brackets, a
// property value with a blank).
std::expected<std::string, std::string> file_state_text(const BlockState& state);

}  // namespace qubra
