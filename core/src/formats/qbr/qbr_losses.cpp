/*
 * Builds the warning texts that a QBR write reports for what the format drops. qbr_losses adds one
 * line each for block entities and entities, with their counts, and one for biomes when any biome
 * indices exist. For metadata, metadata_fields gathers the labels of the fields that carry
 * something, and joined turns them into the single comma-separated text of the metadata line.
 */
#include "formats/qbr/qbr_losses.hpp"

namespace qubra {

namespace {

// The metadata fields that say something of the build. The format's own version does not;
// an offset that is the box minimum is what the QBR box says already.
std::vector<std::string> metadata_fields(const SchematicContents& contents) {
    const SchematicMetadata& fields = contents.metadata;
    const Boundary& box = contents.box;
    std::vector<std::string> names;
    if (fields.data_version) names.emplace_back("data version");
    if (fields.name) names.emplace_back("name");
    if (fields.author) names.emplace_back("author");
    if (fields.description) names.emplace_back("description");
    if (fields.created) names.emplace_back("created date");
    if (fields.modified) names.emplace_back("modified date");
    // The offset counts only when it differs from the box minimum, so an offset of {0, 64, 0} with
    // a box minimum of {0, 64, 0} adds nothing.
    if (fields.offset &&
        *fields.offset != std::array<std::int32_t, 3>{box.min_x, box.min_y, box.min_z})
        names.emplace_back("offset");
    // A single region adds nothing; with 3 regions the text is "3 region names".
    if (fields.regions.size() > 1)
        names.push_back(std::to_string(fields.regions.size()) + " region names");
    // Only the palettes beyond the first are counted, so 4 palettes give "3 other palettes".
    if (fields.palettes && *fields.palettes > 1)
        names.push_back(std::to_string(*fields.palettes - 1) + " other palettes");
    if (!fields.extra.names.empty())
        names.push_back(std::to_string(fields.extra.names.size()) + " extra entries");
    return names;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

}  // namespace

std::vector<std::string> qbr_losses(const SchematicContents& contents) {
    std::vector<std::string> losses;
    if (!contents.block_entities.empty()) {
        losses.push_back("block entities: the QBR format has none (" +
                         std::to_string(contents.block_entities.size()) + ")");
    }
    if (!contents.entities.empty()) {
        losses.push_back("entities: the QBR format has none (" +
                         std::to_string(contents.entities.size()) + ")");
    }
    if (!contents.biomes.indices.empty()) losses.emplace_back("biomes: the QBR format has none");
    // The metadata line appears only when at least one field was gathered, and it lists all of
    // them in the order checked above.
    if (const auto fields = metadata_fields(contents); !fields.empty())
        losses.push_back("metadata: the QBR format has none (" + joined(fields) + ")");
    return losses;
}

}  // namespace qubra
