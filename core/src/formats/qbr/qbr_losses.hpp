#pragma once

#include <string>
#include <vector>

#include "formats/schematic_contents.hpp"

namespace qubra {

// What QBR, which stores blocks alone, cannot carry of the contents: one text for each of
// block entities, entities, biomes and metadata that is not empty.
std::vector<std::string> qbr_losses(const SchematicContents& contents);

}  // namespace qubra
