#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/byte_source.hpp"
#include "nbt/nbt_value.hpp"

namespace qubra {

// A Bedrock structure file's document (little-endian NBT) as a tree, but for its block
// indices: the `block_indices` lists of the `structure` compound are read straight into
// numbers, one list of them a layer, and left out of the tree.
struct McstructureDocument {
    TagKind root_kind = TagKind::Compound;
    NbtCompound root;
    // None when the `structure` compound has no `block_indices` List of Lists.
    std::optional<std::vector<std::vector<std::int32_t>>> layers;
    // Why `block_indices` could not be read as layers of Ints, when it could not.
    std::optional<std::string> layers_fault;
};

// Reads the whole document and the input to its end, so that whatever the source checks at
// its end is checked too. Errors are the NBT reader's texts.
std::expected<McstructureDocument, std::string> read_mcstructure_document(
    std::unique_ptr<ByteSource> source);

}  // namespace qubra
