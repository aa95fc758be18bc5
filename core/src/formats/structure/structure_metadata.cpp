#include "formats/structure/structure_metadata.hpp"

#include <algorithm>
#include <bit>

#include "formats/metadata_entries.hpp"

namespace qubra {

namespace {

constexpr std::size_t kInRoot = 1;
constexpr std::size_t kInRootEntry = 2;

std::string lower_ascii(std::string text) {
    std::ranges::transform(text, text.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return text;
}

// Left out of `extra`: the block list, the palette or palettes, and the entities, which the
// block reads and the entity call reach. Compared in lower case, as the reader finds them.
bool is_block_data(const std::string& name) {
    const std::string lower = lower_ascii(name);
    return lower == "blocks" || lower == "palette" || lower == "palettes" || lower == "entities";
}

// The value of a Value event. Array contents are read past by the parser: such an entry
// keeps its kind with no content.
NbtValue value_of(const NbtEvent& event) {
    switch (event.tag) {
        case TagKind::Float:
            return {event.tag, static_cast<double>(
                                   std::bit_cast<float>(static_cast<std::int32_t>(event.integer)))};
        case TagKind::Double:
            return {event.tag, std::bit_cast<double>(event.integer)};
        case TagKind::String:
            return {event.tag, event.text};
        case TagKind::ByteArray:
            return {event.tag, std::vector<std::uint8_t>{}};
        case TagKind::IntArray:
            return {event.tag, std::vector<std::int32_t>{}};
        case TagKind::LongArray:
            return {event.tag, std::vector<std::int64_t>{}};
        default:
            return {event.tag, event.integer};
    }
}

NbtValue container_of(const NbtEvent& event) {
    if (event.kind == NbtEventKind::CompoundStart) return {TagKind::Compound, NbtCompound{}};
    return {TagKind::List, NbtList{event.tag, {}}};
}

}  // namespace

void StructureRootEntries::add(std::string name, NbtValue value) {
    if (open_.empty()) {
        root_.names.push_back(std::move(name));
        root_.values.push_back(std::move(value));
        return;
    }
    NbtValue& parent = open_.back().value;
    if (parent.kind == TagKind::List) {
        std::get<NbtList>(parent.value).items.push_back(std::move(value));
        return;
    }
    parent.compound().names.push_back(std::move(name));
    parent.compound().values.push_back(std::move(value));
}

void StructureRootEntries::close() {
    Open closed = std::move(open_.back());
    open_.pop_back();
    add(std::move(closed.name), std::move(closed.value));
}

void StructureRootEntries::observe(const NbtEvent& event, std::size_t depth) {
    if (skipping_) {
        skipping_ = depth > kInRoot;
        return;
    }
    const bool opens =
        event.kind == NbtEventKind::CompoundStart || event.kind == NbtEventKind::ListStart;
    const bool closes =
        event.kind == NbtEventKind::CompoundEnd || event.kind == NbtEventKind::ListEnd;
    if (open_.empty()) {
        // Only the root's own entries start one; what the left-out entries hold passes by.
        if (!event.named) return;
        if (event.kind == NbtEventKind::ListStart && depth == kInRootEntry &&
            lower_ascii(event.name) == "palettes") {
            palettes_ = event.length;
        }
        if (is_block_data(event.name)) return;
        if (opens && depth == kInRootEntry) open_.push_back({event.name, container_of(event)});
        if (event.kind == NbtEventKind::Value && depth == kInRoot) add(event.name, value_of(event));
        return;
    }
    if (opens) {
        open_.push_back({event.named ? event.name : std::string(), container_of(event)});
    } else if (closes) {
        close();
    } else {
        add(event.named ? event.name : std::string(), value_of(event));
    }
}

void StructureRootEntries::values_taken(const std::array<std::int32_t, 3>& values) {
    if (skipping_ || open_.empty()) return;
    for (const std::int32_t value : values)
        add(std::string(), NbtValue{TagKind::Int, std::int64_t{value}});
}

void StructureRootEntries::list_taken(std::size_t depth) {
    if (open_.empty()) return;
    // A block list inside another root entry: that entry holds blocks the reader took, and
    // is left out whole.
    open_.clear();
    skipping_ = depth > kInRoot;
}

std::expected<SchematicMetadata, std::string> StructureRootEntries::metadata() const {
    constexpr std::string_view kPrefix = "Mojang";
    SchematicMetadata result;
    const auto data_version = metadata_integer(root_, "DataVersion", kPrefix);
    if (!data_version) return std::unexpected(data_version.error());
    // Structure files of 1.12 and before name their author.
    auto author = metadata_string(root_, "author", kPrefix);
    if (!author) return std::unexpected(std::move(author.error()));
    result.data_version = *data_version;
    result.author = std::move(*author);
    result.palettes = palettes_;
    constexpr std::array<std::string_view, 2> kMapped = {"DataVersion", "author"};
    result.extra = metadata_without(root_, kMapped);
    return result;
}

}  // namespace qubra
