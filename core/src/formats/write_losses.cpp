/*
 * Builds the loss texts that writers add when a file cannot carry part of the contents.
 * field_entry maps a metadata field to its loss name and to whether the metadata holds it, and
 * add_fields_loss reports the present ones. keeps_extra decides whether extra root entries belong
 * to the target format; if not, add_extra_loss names them, leaving out those that only restate
 * sizes or palette lengths.
 */
#include "formats/write_losses.hpp"

#include <algorithm>
#include <array>

namespace qubra {

namespace {

// Root entries that only restate what the contents hold in their own fields, the box's size
// and the palettes' lengths: a format that leaves them out loses nothing.
constexpr std::array<std::string_view, 6> kRestated = {"Width",      "Height",          "Length",
                                                       "PaletteMax", "BiomePaletteMax", "size"};

std::pair<std::string_view, bool> field_entry(const SchematicMetadata& metadata,
                                              MetadataField field) {
    switch (field) {
        case MetadataField::DataVersion:
            return {"data_version", metadata.data_version.has_value()};
        case MetadataField::Name:
            return {"name", metadata.name.has_value()};
        case MetadataField::Author:
            return {"author", metadata.author.has_value()};
        case MetadataField::Description:
            return {"description", metadata.description.has_value()};
        case MetadataField::Created:
            return {"created", metadata.created.has_value()};
        case MetadataField::Modified:
            return {"modified", metadata.modified.has_value()};
        case MetadataField::Offset:
            return {"offset", metadata.offset.has_value()};
    }
    // This is reached only by a value outside the enum's listed fields, which then counts as
    // absent.
    return {"", false};
}

}  // namespace

void add_fields_loss(const SchematicMetadata& metadata, std::initializer_list<MetadataField> fields,
                     std::string_view has_none, std::vector<std::string>& losses) {
    for (const MetadataField field : fields) {
        const auto [name, present] = field_entry(metadata, field);
        if (present) losses.push_back(std::string(name) + ": " + std::string(has_none));
    }
}

void add_palettes_loss(const SchematicMetadata& metadata, std::vector<std::string>& losses) {
    // An unknown count or a single palette reports nothing; 3 palettes gives "palettes: only the
    // first of 3 palettes is written".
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
    // An empty source key means contents built without a source, whose extras count as the
    // target's own.
    return contents.source_key.empty() || contents.source_key == key;
}

void add_extra_loss(const SchematicContents& contents, std::vector<std::string>& losses) {
    std::string listed;
    for (const std::string& name : contents.metadata.extra.names) {
        // With names Width, Metadata and Offset from SPONGE, Width is skipped, giving "extra:
        // Metadata, Offset belong to SPONGE".
        if (std::ranges::find(kRestated, name) != kRestated.end()) continue;
        listed += (listed.empty() ? "" : ", ") + name;
    }
    if (listed.empty()) return;
    losses.push_back("extra: " + listed + " belong to " + contents.source_key);
}

}  // namespace qubra
