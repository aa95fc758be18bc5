#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "formats/schematic_contents.hpp"

namespace qubra {

// The texts of what a written file cannot carry that every writer words alike, "what: why",
// each added to `losses` only when there is something lost.

// The metadata fields a format has no place for, each named when the contents hold it:
// "name: the structure format has none".
enum class MetadataField { DataVersion, Name, Author, Description, Created, Modified, Offset };
void add_fields_loss(const SchematicMetadata& metadata, std::initializer_list<MetadataField> fields,
                     std::string_view has_none, std::vector<std::string>& losses);

// A structure file read with several palettes: the contents hold the first one's blocks.
void add_palettes_loss(const SchematicMetadata& metadata, std::vector<std::string>& losses);

// A Litematica file read with several regions: the contents hold them merged in one box.
void add_regions_loss(const SchematicMetadata& metadata, std::vector<std::string>& losses);

// Whether the contents' extra root entries belong to the format `key` names: read from a file
// of it, or built without a source. Only then do they mean anything written back.
bool keeps_extra(const SchematicContents& contents, std::string_view key);

// The extra entries of another format, named: "extra: Metadata, Offset belong to SPONGE".
void add_extra_loss(const SchematicContents& contents, std::vector<std::string>& losses);

}  // namespace qubra
