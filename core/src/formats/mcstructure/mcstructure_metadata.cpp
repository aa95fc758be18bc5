/*
 * Turns the root entries of a structure file into its world origin and its SchematicMetadata.
 */
#include "formats/mcstructure/mcstructure_metadata.hpp"

#include "formats/metadata_entries.hpp"

namespace qubra {

namespace {
constexpr std::string_view kPrefix = "MCSTRUCTURE";
}  // namespace

std::expected<std::optional<std::array<std::int32_t, 3>>, std::string> mcstructure_origin(
    const NbtCompound& root) {
    const NbtValue* origin = root.find("structure_world_origin");
    // An absent origin is no error; the metadata then has no offset.
    if (origin == nullptr) return std::nullopt;
    const NbtList* list =
        origin->kind == TagKind::List ? &std::get<NbtList>(origin->value) : nullptr;
    // A `structure_world_origin` of any other kind, element kind or count is an error rather than
    // ignored.
    if (list == nullptr || list->element_kind != TagKind::Int || list->items.size() != 3) {
        return std::unexpected(std::string(kPrefix) +
                               ": 'structure_world_origin' tag is not a List of 3 Ints");
    }
    std::array<std::int32_t, 3> xyz{};
    // The list's element kind is Int, so each value fits the cast.
    for (std::size_t axis = 0; axis < 3; ++axis)
        xyz[axis] = static_cast<std::int32_t>(list->items[axis].integer());
    return xyz;
}

std::expected<SchematicMetadata, std::string> mcstructure_metadata(const NbtCompound& root) {
    const auto version = metadata_integer(root, "format_version", kPrefix);
    if (!version) return std::unexpected(version.error());
    auto origin = mcstructure_origin(root);
    if (!origin) return std::unexpected(std::move(origin.error()));
    SchematicMetadata result;
    result.version = *version;
    result.offset = *origin;
    // These entries are read into the fields above or by the block reads, so `extra` holds only
    // what nothing else reports.
    constexpr std::array<std::string_view, 4> kMapped = {"format_version", "size", "structure",
                                                         "structure_world_origin"};
    result.extra = metadata_without(root, kMapped);
    return result;
}

}  // namespace qubra
