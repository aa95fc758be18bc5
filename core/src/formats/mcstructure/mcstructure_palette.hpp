#pragma once

#include <expected>
#include <string>
#include <vector>

#include "common/block_state.hpp"
#include "nbt/nbt_value.hpp"

namespace qubra {

// The states of a `block_palette` list, by index: each entry's `name` as Bedrock writes it
// (no translation to the Java edition's names) with its `states`, in stored order, as
// properties: Strings as they are, Bytes, Shorts and Ints in decimal. `version` is not read.
// Errors carry no prefix; the reader adds its own.
std::expected<std::vector<BlockStateRef>, std::string> mcstructure_palette(
    const NbtValue& block_palette);

}  // namespace qubra
