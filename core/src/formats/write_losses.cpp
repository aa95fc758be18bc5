#include "formats/write_losses.hpp"

namespace qubra {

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
    const auto& names = contents.metadata.extra.names;
    if (names.empty()) return;
    std::string text = "extra: ";
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : ", ") + names[i];
    losses.push_back(text + " belong to " + contents.source_key);
}

}  // namespace qubra
