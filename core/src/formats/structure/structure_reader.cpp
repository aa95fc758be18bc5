#include "formats/structure/structure_reader.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <span>

#include "common/huge_pages.hpp"
#include "decoded/block_arrays.hpp"

namespace qubra {

namespace {

std::unexpected<std::string> error(std::string message) {
    return std::unexpected(std::move(message));
}

std::string lower_ascii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return text;
}

std::int32_t big_endian_int(const std::uint8_t* bytes) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) << 24 |
                                     static_cast<std::uint32_t>(bytes[1]) << 16 |
                                     static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3]);
}

// The NBT of the fields of a block entry as the game writes it: a "pos" list of three Ints
// and a "state" Int.
constexpr std::uint8_t kPosField[] = {9, 0, 3, 'p', 'o', 's', 3, 0, 0, 0, 3};
constexpr std::uint8_t kStateField[] = {3, 0, 5, 's', 't', 'a', 't', 'e'};
constexpr std::size_t kPosSize = sizeof kPosField + 12;
constexpr std::size_t kStateSize = sizeof kStateField + 4;
constexpr std::size_t kCommonEntrySize = kPosSize + kStateSize + 1;  // and the End tag

// Writers, the game's included, type an empty list as End: a list without elements holds
// no compound of the wrong kind, whatever kind it declares.
bool holds_compounds(const NbtEvent& list) {
    return list.tag == TagKind::Compound || list.length == 0;
}

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
    return std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Gathers palette entries from their events: the entry's "Name" String, and every other named
// String inside it as one of its properties. Entries past `keep` are read past.
class PaletteBuilder {
  public:
    explicit PaletteBuilder(std::size_t keep = std::numeric_limits<std::size_t>::max())
        : keep_(keep) {}

    void take_string(const NbtEvent& event) {
        if (event.tag != TagKind::String || !event.named) return;
        if (event.name == "Name") {
            name_ = event.text;
        } else {
            properties_.insert_or_assign(event.name, event.text);
        }
    }

    void close_entry() {
        if (entries_ < keep_) {
            palette_.emplace(static_cast<std::int32_t>(entries_),
                             BlockState::from_name_and_properties(name_, properties_));
        }
        ++entries_;
        name_ = kUnnamed;
        properties_.clear();
    }

    PaletteLookup::Palette take() { return std::move(palette_); }

  private:
    static constexpr const char* kUnnamed = "minecraft:air";  // what the game reads then

    std::string name_ = kUnnamed;
    std::map<std::string, std::string> properties_;
    PaletteLookup::Palette palette_;
    std::size_t keep_;
    std::size_t entries_ = 0;
};

}  // namespace

// Most block entries are exactly those two fields, in either order: such an entry is read
// straight from the parser's buffer, with the same outcome as its eight events.
std::optional<StructureSchematicInputStream::Entry>
StructureSchematicInputStream::take_common_entry() {
    const auto bytes = parser_.buffered();
    if (bytes.size() < kCommonEntrySize || bytes[kCommonEntrySize - 1] != 0) return std::nullopt;
    const auto pos_first =
        starts_with(bytes, kPosField) && starts_with(bytes.subspan(kPosSize), kStateField);
    const auto state_first = !pos_first && starts_with(bytes, kStateField) &&
                             starts_with(bytes.subspan(kStateSize), kPosField);
    if (!pos_first && !state_first) return std::nullopt;
    const std::uint8_t* pos = bytes.data() + (pos_first ? 0 : kStateSize) + sizeof kPosField;
    const std::uint8_t* state = bytes.data() + (pos_first ? kPosSize : 0) + sizeof kStateField;
    const Entry entry{big_endian_int(pos), big_endian_int(pos + 4), big_endian_int(pos + 8),
                      big_endian_int(state)};
    if (!parser_.take_list_element(kCommonEntrySize)) return std::nullopt;
    return entry;
}

StructureSchematicInputStream::StructureSchematicInputStream(std::unique_ptr<ByteSource> source)
    : FormatReader(kFormatKey), parser_(std::move(source)) {}

// Inside the three lists every failure, the end of the input included, is the parser's text.
std::expected<void, std::string> StructureSchematicInputStream::next_event() {
    auto next = parser_.next(event_);
    if (!next) return error(std::move(next.error().message));
    parts_.see(event_, parser_);
    return {};
}

std::expected<void, std::string> StructureSchematicInputStream::read_size() {
    std::array<std::int32_t, 3> size{};
    for (std::int32_t& component : size) {
        if (auto next = next_event(); !next) return next;
        if (event_.kind != NbtEventKind::Value || event_.tag != TagKind::Int) {
            return error("Expected 3 integers for Size");
        }
        component = static_cast<std::int32_t>(event_.integer);
    }
    size_ = size;
    size_found_ = true;
    return {};
}

std::expected<void, std::string> StructureSchematicInputStream::read_palette() {
    std::size_t depth = 1;
    PaletteBuilder palette;
    while (true) {
        if (auto next = next_event(); !next) return next;
        switch (event_.kind) {
            case NbtEventKind::CompoundStart:
                ++depth;
                break;
            case NbtEventKind::CompoundEnd:
                if (--depth == 1) palette.close_entry();
                break;
            case NbtEventKind::ListEnd:
                palette_ = palette.take();
                return {};
            case NbtEventKind::Value:
                palette.take_string(event_);
                break;
            case NbtEventKind::ListStart:
                break;
        }
    }
}

// Unlike a "palette" list, which ends at the first list end met, a variant's palette is
// followed through nested lists: the variants after it must start where it really ends.
std::expected<PaletteLookup::Palette, std::string> StructureSchematicInputStream::read_variant(
    std::size_t keep) {
    std::size_t depth = 1;
    PaletteBuilder palette(keep);
    while (depth > 0) {
        if (auto next = next_event(); !next) return std::unexpected(std::move(next.error()));
        switch (event_.kind) {
            case NbtEventKind::CompoundStart:
            case NbtEventKind::ListStart:
                ++depth;
                break;
            case NbtEventKind::CompoundEnd:
                if (--depth == 1) palette.close_entry();
                break;
            case NbtEventKind::ListEnd:
                --depth;
                break;
            case NbtEventKind::Value:
                palette.take_string(event_);
                break;
        }
    }
    return palette.take();
}

std::expected<void, std::string> StructureSchematicInputStream::skip_open(std::size_t open) {
    while (open > 0) {
        if (auto next = next_event(); !next) return next;
        switch (event_.kind) {
            case NbtEventKind::CompoundStart:
            case NbtEventKind::ListStart:
                ++open;
                break;
            case NbtEventKind::CompoundEnd:
            case NbtEventKind::ListEnd:
                --open;
                break;
            case NbtEventKind::Value:
                break;
        }
    }
    return {};
}

// The problem only counts when no "palette" list is found, so the rest of the input is read
// on as usual.
std::expected<void, std::string> StructureSchematicInputStream::refuse_variants(std::string problem,
                                                                                std::size_t open) {
    variant_palette_.reset();
    variants_problem_ = std::move(problem);
    return skip_open(open);
}

// Structures with variants (other woods, say) keep one palette per variant in "palettes",
// all indexed alike; the game places the first by default, so the blocks are read with that
// one. The others are kept for a writer, and all are read past once a "palette" list has been
// met.
std::expected<void, std::string> StructureSchematicInputStream::read_variants() {
    const TagKind kind = event_.tag;
    const std::uint32_t count = event_.length;
    if (count == 0) return refuse_variants("Mojang: 'palettes' list is empty", 1);
    if (kind != TagKind::List) {
        return refuse_variants("Mojang: 'palettes' list holds " + std::string(tag_kind_name(kind)) +
                                   " elements instead of palettes",
                               1);
    }
    std::optional<PaletteLookup::Palette> first;
    VariantPalettes others;
    for (std::uint32_t index = 0; index < count; ++index) {
        if (auto next = next_event(); !next) return next;
        // An empty list holds no entries, whatever kind it declares: an empty palette.
        if (event_.tag != TagKind::Compound && event_.length > 0) {
            return refuse_variants("Mojang: 'palettes' list holds a list of " +
                                       std::string(tag_kind_name(event_.tag)) + " at index " +
                                       std::to_string(index) + " instead of a palette",
                                   2);
        }
        if (palette_) {
            if (auto skipped = skip_open(1); !skipped) return skipped;
            continue;
        }
        // The blocks carry numbers of the first palette: a later one's entries past its
        // length name no block, and a hostile list of them must not be held as states.
        auto palette =
            read_variant(first ? first->size() : std::numeric_limits<std::size_t>::max());
        if (!palette) return std::unexpected(std::move(palette.error()));
        if (index == 0) {
            first = std::move(*palette);
        } else {
            others.push_back(std::move(*palette));
        }
    }
    if (auto end = skip_open(1); !end) return end;
    variant_palette_ = std::move(first);
    other_variants_ = std::move(others);
    variants_problem_.reset();
    return {};
}

// An entry counts only with its own top-level list of three Ints and its own top-level
// "state" Int, whatever their order; lists inside its block-entity data are ignored.
std::expected<void, std::string> StructureSchematicInputStream::read_block_list() {
    constexpr std::size_t kInList = 1;
    constexpr std::size_t kInEntry = 2;
    constexpr std::size_t kInPosition = 3;
    std::size_t depth = kInList;
    std::array<std::int32_t, 3> position{};
    std::size_t filled = 0;
    bool reading_position = false;
    bool has_position = false;
    std::optional<std::int32_t> state;
    // Room for the declared entries at once, so that a large list is not copied as it grows;
    // past the cap, a length the input may not back grows as the entries arrive.
    constexpr std::size_t kReserveAtOnce = std::size_t{1} << 24;
    entries_.reserve(entries_.size() + std::min<std::size_t>(event_.length, kReserveAtOnce));
    while (true) {
        // Inside a gathered `entities` list every event counts.
        if (depth == kInList && !parts_.gathering_entities()) {
            if (const auto entry = take_common_entry()) {
                entries_.push_back(*entry);
                continue;
            }
        }
        if (auto next = next_event(); !next) return next;
        switch (event_.kind) {
            case NbtEventKind::CompoundStart:
                if (++depth == kInEntry) {
                    has_position = false;
                    state.reset();
                } else if (depth == kInEntry + 1 && event_.name == "nbt") {
                    parts_.begin_block_nbt(event_, parser_);
                }
                break;
            case NbtEventKind::CompoundEnd:
                if (depth == kInEntry) {
                    parts_.end_block_entry(has_position ? std::optional(position) : std::nullopt);
                }
                if (depth-- == kInEntry && has_position && state) {
                    entries_.push_back({position[0], position[1], position[2], *state});
                }
                break;
            case NbtEventKind::ListStart:
                ++depth;
                reading_position =
                    depth == kInPosition && event_.tag == TagKind::Int && event_.length == 3;
                filled = 0;
                break;
            case NbtEventKind::ListEnd:
                if (depth == kInPosition && reading_position && filled == 3) has_position = true;
                reading_position = false;
                if (--depth == 0) {
                    blocks_found_ = true;
                    return {};
                }
                break;
            case NbtEventKind::Value:
                if (event_.tag != TagKind::Int) break;
                if (depth == kInPosition && reading_position && filled < 3) {
                    position[filled++] = static_cast<std::int32_t>(event_.integer);
                } else if (depth == kInEntry && event_.named && event_.name == "state") {
                    state = static_cast<std::int32_t>(event_.integer);
                }
                break;
        }
    }
}

std::expected<void, std::string> StructureSchematicInputStream::place_blocks() {
    const auto [x, y, z] = size_;
    const auto d_x = static_cast<std::uint32_t>(x);
    const auto d_y = static_cast<std::uint32_t>(y);
    const auto d_z = static_cast<std::uint32_t>(z);
    if (x < 0 || y < 0 || z < 0 || Boundary(0, 0, 0, d_x, d_y, d_z).volume() > kMaxPositions) {
        return error("Mojang: Structure size " + std::to_string(x) + " x " + std::to_string(y) +
                     " x " + std::to_string(z) + " is out of range (at most 4294967295 positions)");
    }
    const Boundary box(0, 0, 0, d_x, d_y, d_z);
    // -1, the grid's mark for an empty position, can only be held by a list.
    bool grid_holds_every_state = true;
    for (const Entry& entry : entries_) {
        if (!box.contains({entry.x, entry.y, entry.z})) {
            return error("Position out of bounds and store is not resizable");
        }
        grid_holds_every_state = grid_holds_every_state && entry.state != DecodedBlocks::kEmpty;
    }
    const auto index_of = [&](const Entry& entry) {
        return static_cast<std::uint32_t>(
            (static_cast<std::uint64_t>(entry.x) * d_y + static_cast<std::uint64_t>(entry.y)) *
                d_z +
            static_cast<std::uint64_t>(entry.z));
    };
    // Of several entries for one position the last one counts, as a later write would.
    // The walk visits every position, so a call that walks only empty ones reports 0 blocks
    // and the end comes with the next call.
    constexpr auto kEnd = DecodedBlocks::EndReport::AfterTheLastPosition;
    PaletteLookup palette(std::move(*palette_));
    if (entries_.size() * 2 >= box.volume() && grid_holds_every_state) {
        // A grid takes no more memory than the entries here, and needs no sort.
        std::vector<std::int32_t> ids;
        reserve_huge(ids, box.volume());
        ids.assign(box.volume(), DecodedBlocks::kEmpty);
        for (const Entry& entry : entries_)
            ids[index_of(entry)] = entry.state;
        entries_ = {};
        blocks_ =
            DecodedBlocks::dense(box, AxisOrder::XYZ, std::move(palette), std::move(ids), kEnd);
    } else {
        std::vector<DecodedBlocks::Entry> placed;
        placed.reserve(entries_.size());
        for (const Entry& entry : entries_)
            placed.push_back({index_of(entry), entry.state});
        entries_ = {};
        blocks_ =
            DecodedBlocks::sparse(box, AxisOrder::XYZ, std::move(palette), std::move(placed), kEnd);
    }
    box_ = box;
    return {};
}

std::expected<void, std::string> StructureSchematicInputStream::read_header() {
    while (true) {
        auto next = parser_.next(event_);
        if (!next) {
            if (next.error().end_of_input) break;
            return error("NBT Stream Error: " + next.error().message);
        }
        parts_.see_outside(event_, parser_);
        root_entries_.observe(event_, parser_.depth());
        if (event_.kind != NbtEventKind::ListStart || !event_.named) continue;
        const std::string name = lower_ascii(event_.name);
        std::expected<void, std::string> handled;
        if (name == "size" && event_.tag == TagKind::Int && event_.length == 3) {
            handled = read_size();
            if (handled) root_entries_.values_taken(size_);
        } else if (name == "palette" && holds_compounds(event_)) {
            handled = read_palette();
            root_entries_.list_taken(parser_.depth());
        } else if (name == "palettes") {
            handled = read_variants();
            root_entries_.list_taken(parser_.depth());
        } else if (name == "blocks" && holds_compounds(event_)) {
            handled = read_block_list();
            root_entries_.list_taken(parser_.depth());
        }
        if (!handled) return handled;
    }
    if (!size_found_) return error("Mojang: Size not found in header");
    if (palette_) {
        other_variants_.clear();
    } else {
        if (variants_problem_) return error(*variants_problem_);
        palette_ = std::move(variant_palette_);
    }
    if (!palette_) return error("Mojang: Palette not found in header");
    if (!blocks_found_) return error("Mojang: Blocks not found in header");
    return place_blocks();
}

std::expected<void, std::string> StructureSchematicInputStream::ensure_header_read() {
    if (header_read_) return {};
    header_read_ = true;
    if (auto header = read_header(); !header) {
        blocks_ = {};
        return header;
    }
    return {};
}

ReadOutcome StructureSchematicInputStream::read_blocks(Batch& batch, std::size_t n) {
    if (auto header = ensure_header_read(); !header)
        return ReadOutcome::error(std::move(header.error()));
    if (!box_) return ReadOutcome::error("Blocks not initialized");
    return blocks_.read(batch, n);
}

ReadOutcome StructureSchematicInputStream::read_coded_blocks(CodedBatch& batch, std::size_t n) {
    if (auto header = ensure_header_read(); !header)
        return ReadOutcome::error(std::move(header.error()));
    if (!box_) return ReadOutcome::error("Blocks not initialized");
    return blocks_.read_coded(batch, n);
}

std::expected<BlockArrays, std::string> StructureSchematicInputStream::decode_arrays() {
    if (auto header = ensure_header_read(); !header) return std::unexpected(header.error());
    if (!box_) return std::unexpected(std::string("Blocks not initialized"));
    return blocks_.take_arrays();
}

std::expected<VariantPalettes, std::string> StructureSchematicInputStream::variant_palettes() {
    if (const auto box = boundary(); !box) return std::unexpected(box.error());
    return other_variants_;
}

std::expected<std::vector<BlockEntity>, std::string>
StructureSchematicInputStream::block_entities() {
    return copied(shared_block_entities());
}

std::expected<std::vector<Entity>, std::string> StructureSchematicInputStream::entities() {
    return copied(shared_entities());
}

// The boundary reads the header once and keeps its failure, so that these never read it again.
std::expected<SharedList<BlockEntity>, std::string>
StructureSchematicInputStream::shared_block_entities() {
    return block_entities_.get([&]() -> std::expected<std::vector<BlockEntity>, std::string> {
        const auto box = boundary();
        if (!box) return std::unexpected(box.error());
        return parts_.take_block_entities(*box);
    });
}

std::expected<SharedList<Entity>, std::string> StructureSchematicInputStream::shared_entities() {
    return entities_.get([&]() -> std::expected<std::vector<Entity>, std::string> {
        if (const auto box = boundary(); !box) return std::unexpected(box.error());
        return parts_.take_entities();
    });
}

BoundaryResult StructureSchematicInputStream::read_boundary() {
    if (auto header = ensure_header_read(); !header)
        return std::unexpected(std::move(header.error()));
    const auto [x, y, z] = size_;
    if (x == 0 || y == 0 || z == 0) return std::nullopt;
    return Boundary(0, 0, 0, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                    static_cast<std::uint32_t>(z));
}

}  // namespace qubra
