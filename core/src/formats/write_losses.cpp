#include "formats/write_losses.hpp"

#include <algorithm>
#include <array>

namespace qubra {

namespace {

// Root entries that only restate what the contents hold in their own fields, the box's size
// and the palettes' lengths: a format that leaves them out loses nothing.
constexpr std::array<std::string_view, 6> kRestated = {"Width",      "Height",          "Length",
                                                       "PaletteMax", "BiomePaletteMax", "size"};

}  // namespace

void add_palettes_loss(const SchematicMetadata& metadata, std::vector<std::string>& losses) {
    if (!metadata.palettes || *metadata.palettes <= 1) return;
    losses.push_back("palettes: only the first of " + std::to_string(*metadata.palettes) +
                     " palettes is written");
}

void add_regions_loss(const SchematicMetadata& metadata, std::vector<std::string>& losses) {
    if (metadata.regions.size() <= 1) return;
    losses.push_back("regions: " + std::to_string(metadata.regions.size()) +
                     " regions merged into one");
}

bool keeps_extra(const SchematicContents& contents, std::string_view key) {
    return contents.source_key.empty() || contents.source_key == key;
}

void add_extra_loss(const SchematicContents& contents, std::vector<std::string>& losses) {
    std::string listed;
    for (const std::string& name : contents.metadata.extra.names) {
        if (std::ranges::find(kRestated, name) != kRestated.end()) continue;
        listed += (listed.empty() ? "" : ", ") + name;
    }
    if (listed.empty()) return;
    losses.push_back("extra: " + listed + " belong to " + contents.source_key);
}

}  // namespace qubra
