#include "formats/mcedit/mcedit_reader.hpp"

#include <algorithm>
#include <array>

#include "common/huge_pages.hpp"
#include "formats/mcedit/legacy_key_index.hpp"
#include "formats/mcedit/legacy_neighbours.hpp"
#include "formats/mcedit/legacy_numbering.hpp"
#include "formats/mcedit/legacy_states.hpp"
#include "nbt/nbt_reader.hpp"

namespace qubra {

namespace {

std::unexpected<std::string> error(std::string message) {
    return std::unexpected("MCEdit: " + std::move(message));
}

// Keeps the sizes, materials, block arrays, name tables and the few tile entity values the
// rules read (MCEditParts keeps tile entities and entities whole); biomes and ticks are
// checked only.
bool kept_entry(std::string_view name, std::size_t depth) {
    constexpr std::size_t kRootEntries = 1;
    constexpr std::size_t kTileEntityEntries = 3;
    if (depth == kRootEntries) {
        constexpr std::array<std::string_view, 11> kRoot = {
            "Width",       "Height", "Length",    "Materials",         "Blocks",
            "Data",        "Add",    "AddBlocks", "SchematicaMapping", "BlockIDs",
            "TileEntities"};
        return std::find(kRoot.begin(), kRoot.end(), name) != kRoot.end();
    }
    if (depth == kTileEntityEntries) {
        constexpr std::array<std::string_view, 10> kTileEntity = {
            "x", "y", "z", "color", "Base", "SkullType", "Rot", "Item", "Data", "note"};
        return std::find(kTileEntity.begin(), kTileEntity.end(), name) != kTileEntity.end();
    }
    return depth < kTileEntityEntries;
}

// The byte array of a tag, checked to hold `size` bytes; nullptr when absent and optional.
std::expected<const std::vector<std::uint8_t>*, std::string> byte_array(
    const NbtCompound& schematic, std::string_view name, std::uint64_t size, bool required,
    const std::string& box) {
    const NbtValue* value = schematic.find(name);
    if (value == nullptr) {
        if (!required) return nullptr;
        return error("Missing or invalid '" + std::string(name) + "' tag");
    }
    if (value->kind != TagKind::ByteArray)
        return error("Missing or invalid '" + std::string(name) + "' tag");
    const auto& bytes = value->bytes();
    if (bytes.size() != size) {
        return error("'" + std::string(name) + "' holds " + std::to_string(bytes.size()) +
                     " bytes where a box of " + box + " needs " + std::to_string(size));
    }
    return &bytes;
}

struct Arrays {
    const std::vector<std::uint8_t>* blocks = nullptr;
    const std::vector<std::uint8_t>* data = nullptr;
    const std::vector<std::uint8_t>* add_blocks = nullptr;  // four bits a position
    const std::vector<std::uint8_t>* add = nullptr;         // a byte a position
};

std::expected<Arrays, std::string> arrays_of(const NbtCompound& schematic, std::uint64_t volume,
                                             const std::string& box) {
    const auto blocks = byte_array(schematic, "Blocks", volume, true, box);
    if (!blocks) return std::unexpected(blocks.error());
    const auto data = byte_array(schematic, "Data", volume, true, box);
    if (!data) return std::unexpected(data.error());
    const auto add_blocks = byte_array(schematic, "AddBlocks", (volume + 1) / 2, false, box);
    if (!add_blocks) return std::unexpected(add_blocks.error());
    const auto add = byte_array(schematic, "Add", volume, false, box);
    if (!add) return std::unexpected(add.error());
    return Arrays{*blocks, *data, *add_blocks, *add};
}

// Each position's palette number in the file's order (negative for air, id 0), and the
// positions a rule may change.
struct Decoded {
    std::vector<std::int32_t> numbers;
    std::vector<std::uint32_t> ruled;
    std::vector<std::uint64_t> counts;  // by number
};

// Each key's number and whether a rule may change it, as met so far: one look-up a position
// instead of two, for a pass that runs over every position. Counts the positions of each
// number too, in four lanes, so that a run of one number does not wait on one counter.
class KeyTable {
  public:
    KeyTable(LegacyNumbering& numbering, std::uint32_t key_bits)
        : numbering_(numbering), slots_(key_bits, kUnknown), lanes_(kLanes, 0) {
        // Id 0 is air whatever its data value.
        for (std::uint32_t key = 0; key < 16; ++key)
            slots_.set(key, DecodedBlocks::kEmpty * 2);
    }
    // The number of a key times two, plus one when a rule may change it.
    std::int32_t slot(std::uint32_t key) {
        const std::int32_t slot = slots_.get(key);
        return slot != kUnknown ? slot : add(key);
    }
    // Counts a position of a slot's number (kEmpty has lanes of its own) in lane `lane`.
    void count(std::int32_t slot, std::size_t lane) {
        ++lanes_[static_cast<std::size_t>((slot >> 1) + 1) * kLanes + lane % kLanes];
    }
    // The positions counted for each number.
    std::vector<std::uint64_t> counts() const {
        std::vector<std::uint64_t> counts(lanes_.size() / kLanes - 1, 0);
        for (std::size_t number = 0; number < counts.size(); ++number) {
            for (std::size_t lane = 0; lane < kLanes; ++lane)
                counts[number] += lanes_[(number + 1) * kLanes + lane];
        }
        return counts;
    }

  private:
    static constexpr std::int32_t kUnknown = INT32_MIN;
    static constexpr std::size_t kLanes = 4;
    std::int32_t add(std::uint32_t key) {
        const std::int32_t number = numbering_.number_of(key);
        const std::int32_t slot = number * 2 + (numbering_.ruled(number) ? 1 : 0);
        slots_.set(key, slot);
        lanes_.resize(std::max(lanes_.size(), (static_cast<std::size_t>(number) + 2) * kLanes), 0);
        return slot;
    }

    LegacyNumbering& numbering_;
    LegacyKeyIndex slots_;
    std::vector<std::uint64_t> lanes_;
};

// One pass over the arrays: `id_of(i)` gives the id of position i. Numbers are given in the
// order keys are first met, as before; the positions a rule may change go through a small
// buffer, so that the loop has no branch on them; stretches of air (much of most builds) are
// filled without look-ups.
template <typename IdOf>
Decoded decode(const Arrays& arrays, LegacyNumbering& numbering, std::uint32_t key_bits,
               IdOf id_of) {
    const std::vector<std::uint8_t>& data = *arrays.data;
    KeyTable keys(numbering, key_bits);
    Decoded decoded;
    reserve_huge(decoded.numbers, data.size());
    decoded.numbers.resize(data.size());
    constexpr std::size_t kChunk = 4096;
    constexpr std::size_t kStretch = 16;
    std::array<std::uint32_t, kChunk> ruled{};
    for (std::size_t start = 0; start < data.size(); start += kChunk) {
        const std::size_t end = std::min(start + kChunk, data.size());
        std::size_t found = 0;
        for (std::size_t i = start; i < end;) {
            const std::size_t stop = std::min(i + kStretch, end);
            std::uint32_t ids = 0;
            for (std::size_t k = i; k < stop; ++k)
                ids |= id_of(k);
            if (ids == 0) {
                std::fill(decoded.numbers.begin() + static_cast<std::ptrdiff_t>(i),
                          decoded.numbers.begin() + static_cast<std::ptrdiff_t>(stop),
                          DecodedBlocks::kEmpty);
                i = stop;
                continue;
            }
            for (; i < stop; ++i) {
                const std::int32_t slot = keys.slot(id_of(i) << 4 | (data[i] & 15u));
                decoded.numbers[i] = slot >> 1;  // arithmetic: kEmpty stays negative
                keys.count(slot, i);
                ruled[found] = static_cast<std::uint32_t>(i);
                found += static_cast<std::size_t>(slot & 1);
            }
        }
        decoded.ruled.insert(decoded.ruled.end(), ruled.begin(),
                             ruled.begin() + static_cast<std::ptrdiff_t>(found));
    }
    decoded.counts = keys.counts();
    return decoded;
}

Decoded decode(const Arrays& arrays, LegacyNumbering& numbering, std::uint32_t key_bits) {
    const std::vector<std::uint8_t>& blocks = *arrays.blocks;
    if (arrays.add_blocks != nullptr) {
        // The even position of a pair takes the high four bits of the pair's byte.
        const std::vector<std::uint8_t>& add = *arrays.add_blocks;
        return decode(arrays, numbering, key_bits, [&](std::size_t i) {
            const std::uint32_t high = (i & 1) == 0 ? add[i >> 1] >> 4 : add[i >> 1] & 15u;
            return high << 8 | blocks[i];
        });
    }
    if (arrays.add != nullptr) {
        const std::vector<std::uint8_t>& add = *arrays.add;
        return decode(arrays, numbering, key_bits,
                      [&](std::size_t i) { return std::uint32_t{add[i]} << 8 | blocks[i]; });
    }
    return decode(arrays, numbering, key_bits,
                  [&](std::size_t i) { return std::uint32_t{blocks[i]}; });
}

// Key bits the file's ids can use: 8 + 4, 12 + 4 with AddBlocks, 16 + 4 with Add.
std::uint32_t key_bits(const Arrays& arrays) {
    if (arrays.add_blocks != nullptr) return 16;
    return arrays.add != nullptr ? kLegacyKeyBits : 12;
}

// The header keeps whole what the metadata and the block entity and entity calls are made of.
bool kept_whole(std::string_view name, std::size_t depth) {
    return MCEditParts::kept_whole(name, depth) || mcedit_whole_entry(name, depth);
}

}  // namespace

MCEditSchematicInputStream::MCEditSchematicInputStream(std::unique_ptr<ByteSource> source)
    : WholeInputReader(kFormatKey), source_(std::move(source)) {}

std::expected<WholeInputReader::Content, std::string> MCEditSchematicInputStream::read_content() {
    // Blocks leave only once the whole input is known sound, however the bytes arrived.
    auto document = read_nbt_document_to_end(std::move(source_),
                                             NbtKeep{.entry = kept_entry, .whole = kept_whole});
    if (!document) return error("Failed to read NBT data: " + document.error());
    const NbtValue& root = document->root;
    if (root.kind != TagKind::Compound) return error("Root tag is not a Compound");
    const NbtCompound& schematic = root.compound();
    std::array<std::uint32_t, 3> sizes{};
    constexpr std::array<const char*, 3> kNames = {"Width", "Height", "Length"};
    for (std::size_t i = 0; i < 3; ++i) {
        // Early MCEdit wrote the sizes as Int where later files have Short.
        const NbtValue* size = schematic.find(kNames[i]);
        if (size == nullptr || (size->kind != TagKind::Short && size->kind != TagKind::Int))
            return error(std::string("Missing or invalid '") + kNames[i] + "' tag");
        if (size->integer() < 0) {
            return error(std::string("Negative size ") + std::to_string(size->integer()) + " in '" +
                         kNames[i] + "'");
        }
        sizes[i] = static_cast<std::uint32_t>(size->integer());
    }
    const auto [width, height, length] = sizes;
    const Boundary box(0, 0, 0, width, height, length);
    const std::string box_text =
        std::to_string(width) + " x " + std::to_string(height) + " x " + std::to_string(length);
    if (box.volume() > kMaxPositions) {
        return error("Schematic of " + box_text +
                     " positions is too large (more than 4294967295 positions)");
    }
    const NbtValue* materials = schematic.find("Materials", TagKind::String);
    if (materials == nullptr) return error("Missing or invalid 'Materials' tag");
    if (const auto& name = std::get<std::string>(materials->value); name != "Alpha")
        return error("Materials '" + name + "' are not read (only 'Alpha')");
    const auto arrays = arrays_of(schematic, box.volume(), box_text);
    if (!arrays) return std::unexpected(arrays.error());
    const auto states = LegacyStates::of_schematic(schematic);
    if (!states) return std::unexpected(states.error());

    const std::uint32_t bits = key_bits(*arrays);
    LegacyNumbering numbering(*states, bits);
    Decoded decoded = decode(*arrays, numbering, bits);
    derive_legacy_variants(LegacyGrid{decoded.numbers, width, height, length, &decoded.counts},
                           decoded.ruled, numbering, schematic.find("TileEntities"));
    DecodedBlocks blocks =
        DecodedBlocks::dense(box, AxisOrder::YZX, numbering.palette(), std::move(decoded.numbers));
    std::vector<DecodedBlocks::Count> counts;
    for (std::size_t number = 0; number < decoded.counts.size(); ++number) {
        if (decoded.counts[number] != 0)
            counts.emplace_back(static_cast<std::int32_t>(number), decoded.counts[number]);
    }
    blocks.set_counts(std::move(counts));
    parts_ = MCEditParts::take_from(document->root.compound());
    metadata_entries_ = mcedit_metadata_entries(schematic);
    return Content{std::move(blocks), box};
}

std::expected<std::vector<BlockEntity>, std::string> MCEditSchematicInputStream::block_entities() {
    return copied(shared_block_entities());
}

std::expected<std::vector<Entity>, std::string> MCEditSchematicInputStream::entities() {
    return copied(shared_entities());
}

// The boundary decodes the file once and keeps its failure, so that these never read it again.
std::expected<SharedList<BlockEntity>, std::string>
MCEditSchematicInputStream::shared_block_entities() {
    return block_entities_.get([&]() -> std::expected<std::vector<BlockEntity>, std::string> {
        const auto box = boundary();
        if (!box) return std::unexpected(box.error());
        return parts_.take_block_entities(*box);
    });
}

std::expected<SharedList<Entity>, std::string> MCEditSchematicInputStream::shared_entities() {
    return entities_.get([&]() -> std::expected<std::vector<Entity>, std::string> {
        if (const auto box = boundary(); !box) return std::unexpected(box.error());
        return parts_.take_entities();
    });
}

std::unique_ptr<SchematicInputStream> new_mcedit_stream(std::unique_ptr<ByteSource> source) {
    return std::make_unique<MCEditSchematicInputStream>(std::move(source));
}

}  // namespace qubra
