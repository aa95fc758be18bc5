/*
 * Reads a Bedrock structure file as a WholeInputReader. read_content does the work at once: it
 * reads the document, takes the box from `size`, the states from
 * `structure.palette.default.block_palette` and the indices from `block_indices`, and checks every
 * index against the palette. It returns the first layer as the blocks and keeps the second layer,
 * the stored palette entries, the block entity and entity data, and the root's other entries. The
 * other calls first ask for boundary(), which stands for that single read and its failure, and
 * then work only on what it kept.
 */
#include "formats/mcstructure/mcstructure_reader.hpp"

#include <algorithm>
#include <array>

#include "decoded/block_arrays.hpp"
#include "formats/mcstructure/mcstructure_document.hpp"
#include "formats/mcstructure/mcstructure_metadata.hpp"
#include "formats/mcstructure/mcstructure_palette.hpp"
#include "formats/metadata_entries.hpp"

namespace qubra {

namespace {

std::unexpected<std::string> error(std::string message) {
    return std::unexpected("MCSTRUCTURE: " + std::move(message));
}

std::string box_text(const Boundary& box) {
    return std::to_string(box.d_x) + " x " + std::to_string(box.d_y) + " x " +
           std::to_string(box.d_z);
}

// The box from `size`, three Ints, which starts at (0, 0, 0).
std::expected<Boundary, std::string> box_of(const NbtCompound& root) {
    const NbtValue* size = root.find("size", TagKind::List);
    const NbtList* list = size != nullptr ? &std::get<NbtList>(size->value) : nullptr;
    // A `size` that is not a List, or a List not of exactly three Ints, is the same error as none.
    if (list == nullptr || list->element_kind != TagKind::Int || list->items.size() != 3)
        return error("Missing or invalid 'size' tag");
    std::array<std::uint32_t, 3> extent{};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const std::int64_t value = list->items[axis].integer();
        // Zero passes: a box with a zero side has volume 0 and then needs empty layers.
        if (value < 0) return error("Negative size " + std::to_string(value) + " in 'size'");
        extent[axis] = static_cast<std::uint32_t>(value);
    }
    const Boundary box(0, 0, 0, extent[0], extent[1], extent[2]);
    if (box.volume() > kMaxPositions) {
        return error("Structure of " + box_text(box) +
                     " positions is too large (more than 4294967295 positions)");
    }
    return box;
}

// The first index of a layer outside the palette (-1 is no block), as an error.
std::unexpected<std::string> outside_palette(const std::vector<std::int32_t>& ids,
                                             std::size_t layer, std::size_t palette_size,
                                             const Boundary& box) {
    // Called only once counted_layer has found an index outside, so find_if stops on one.
    const auto outside = std::ranges::find_if(ids, [&](std::int32_t id) {
        return id < -1 || static_cast<std::int64_t>(id) >= static_cast<std::int64_t>(palette_size);
    });
    const auto i = static_cast<std::uint64_t>(outside - ids.begin());
    // Positions follow the key order, z fastest: with d_y 3 and d_z 4, index 17 is at 1, 1, 1.
    const std::uint64_t z_count = box.d_z, yz_count = std::uint64_t{box.d_y} * box.d_z;
    return error("'block_indices' layer " + std::to_string(layer) + ": index " +
                 std::to_string(*outside) + " at " + std::to_string(i / yz_count) + ", " +
                 std::to_string(i / z_count % box.d_y) + ", " + std::to_string(i % z_count) +
                 " is outside the palette of " + std::to_string(palette_size) + " entries");
}

// Counts the positions each palette index holds, checking every index against the palette.
// Slot 0 counts -1 and the last slot every index outside; four lanes of counters, so that a
// run of one index does not wait on one counter, and no branch in the loop.
std::expected<std::vector<DecodedBlocks::Count>, std::string> counted_layer(
    const std::vector<std::int32_t>& ids, std::size_t layer, std::size_t palette_size,
    const Boundary& box) {
    constexpr std::size_t kLanes = 4;
    const std::uint32_t outside = static_cast<std::uint32_t>(palette_size) + 1;
    // palette_size + 2 slots (no block, each state, outside), kLanes counters to each.
    std::vector<std::uint64_t> lanes((palette_size + 2) * kLanes, 0);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // The unsigned add wraps -1 to slot 0 and sends state i to i + 1; indices past the
        // palette, and those below -1, which wrap to high values, land on `outside`: with 3
        // states, 7 goes to 8 and -2 to 4294967295, both clamped to 4.
        const std::uint32_t slot = std::min(static_cast<std::uint32_t>(ids[i]) + 1U, outside);
        ++lanes[slot * kLanes + i % kLanes];
    }
    const auto count = [&](std::size_t slot) {
        std::uint64_t sum = 0;
        for (std::size_t lane = 0; lane < kLanes; ++lane)
            sum += lanes[slot * kLanes + lane];
        return sum;
    };
    // Any index outside fails the layer; outside_palette looks again for the first one to name it.
    if (count(outside) != 0) return outside_palette(ids, layer, palette_size, box);
    std::vector<DecodedBlocks::Count> held;
    // Slot 0 is left out, so positions with no block never appear in the counts, and states no
    // position holds are left out too.
    for (std::size_t id = 0; id < palette_size; ++id) {
        if (const std::uint64_t n = count(id + 1); n != 0)
            held.emplace_back(static_cast<std::int32_t>(id), n);
    }
    return held;
}

// A layer in the file's order, which is the walk of the box in XYZ order; -1 is kEmpty.
std::expected<DecodedBlocks, std::string> layer_blocks(std::vector<std::int32_t> ids,
                                                       std::size_t layer,
                                                       const PaletteLookup& palette,
                                                       std::size_t palette_size,
                                                       const Boundary& box) {
    // Every position needs exactly one index, in the order the box is walked.
    if (ids.size() != box.volume()) {
        return error("'block_indices' layer " + std::to_string(layer) + " holds " +
                     std::to_string(ids.size()) + " indices where a box of " + box_text(box) +
                     " needs " + std::to_string(box.volume()));
    }
    auto counts = counted_layer(ids, layer, palette_size, box);
    if (!counts) return std::unexpected(std::move(counts.error()));
    DecodedBlocks blocks = DecodedBlocks::dense(box, AxisOrder::XYZ, palette, std::move(ids));
    blocks.set_counts(std::move(*counts));
    return blocks;
}

}  // namespace

McstructureSchematicInputStream::McstructureSchematicInputStream(std::unique_ptr<ByteSource> source)
    : WholeInputReader(kFormatKey), source_(std::move(source)) {}

std::expected<WholeInputReader::Content, std::string>
McstructureSchematicInputStream::read_content() {
    // source_ is moved out here, so read_content can run only once.
    auto document = read_mcstructure_document(std::move(source_));
    if (!document) return error("Failed to read NBT data: " + document.error());
    // Checked here, since the document reader only records the root's kind.
    if (document->root_kind != TagKind::Compound) return error("Root tag is not a Compound");
    NbtCompound& root = document->root;
    const auto box = box_of(root);
    if (!box) return std::unexpected(box.error());
    NbtValue* structure = root.find("structure");
    if (structure == nullptr || structure->kind != TagKind::Compound)
        return error("Missing or invalid 'structure' tag");
    // `palette` must be a Compound before its `default` entry is looked at; every fault on the way
    // is the same error.
    NbtValue* palette = structure->compound().find("palette");
    NbtValue* own = palette != nullptr && palette->kind == TagKind::Compound
                        ? palette->compound().find("default")
                        : nullptr;
    if (own == nullptr || own->kind != TagKind::Compound)
        return error("Missing or invalid 'palette.default' tag");
    NbtValue* block_palette = own->compound().find("block_palette");
    if (block_palette == nullptr) return error("Missing or invalid 'block_palette' tag");
    // Checks that `block_palette` is a List of Compounds, which the std::get and compound() calls
    // below rely on.
    const auto states = mcstructure_palette(*block_palette);
    if (!states) return error(states.error());
    auto& entries = std::get<NbtList>(block_palette->value).items;
    stored_states_.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        stored_states_.push_back({(*states)[i], std::move(entries[i].compound())});

    // Palette errors come before any `block_indices` error, and a missing layout is told apart
    // from a faulty one.
    if (!document->layers) return error("Missing or invalid 'block_indices' tag");
    if (document->layers_fault) return error(*document->layers_fault);
    auto& layers = *document->layers;
    // Layer 0 becomes the content and layer 1, when present, the second layer.
    if (layers.empty() || layers.size() > 2) {
        return error("'block_indices' holds " + std::to_string(layers.size()) +
                     " layers instead of 1 or 2");
    }
    PaletteLookup::Palette numbered;
    for (std::size_t i = 0; i < states->size(); ++i)
        numbered.emplace_hint(numbered.end(), static_cast<std::int32_t>(i), (*states)[i]);
    const PaletteLookup lookup(std::move(numbered));
    auto first = layer_blocks(std::move(layers[0]), 0, lookup, states->size(), *box);
    if (!first) return std::unexpected(std::move(first.error()));
    if (layers.size() == 2) {
        auto second = layer_blocks(std::move(layers[1]), 1, lookup, states->size(), *box);
        if (!second) return std::unexpected(std::move(second.error()));
        second_layer_ = std::move(*second);
    } else {
        // With one layer the second is an empty sparse set over the same box and order, so
        // second_layer_ is always set after a successful read.
        second_layer_ = DecodedBlocks::sparse(*box, AxisOrder::XYZ, lookup, {});
    }

    // Taken only after both layers decoded without error, from the same `structure` and default
    // palette compounds.
    parts_ = McstructureParts::take_from(structure->compound(), own->compound());
    constexpr std::array<std::string_view, 1> kBlockData = {"structure"};
    // Everything at the root but `structure` is kept for the metadata and the entities' origin;
    // the document itself is dropped when this returns.
    root_entries_ = metadata_without(root, kBlockData);
    return Content{std::move(*first), *box};
}

std::expected<SchematicMetadata, std::string> McstructureSchematicInputStream::read_metadata() {
    return mcstructure_metadata(root_entries_);
}

std::expected<std::vector<BlockEntity>, std::string>
McstructureSchematicInputStream::block_entities() {
    // Each call copies the shared list, which is made once.
    return copied(shared_block_entities());
}

std::expected<std::vector<Entity>, std::string> McstructureSchematicInputStream::entities() {
    return copied(shared_entities());
}

// The boundary decodes the file once and keeps its failure, so that these never read it again.
std::expected<SharedList<BlockEntity>, std::string>
McstructureSchematicInputStream::shared_block_entities() {
    return block_entities_.get([&]() -> std::expected<std::vector<BlockEntity>, std::string> {
        const auto box = boundary();
        if (!box) return std::unexpected(box.error());
        // A box from boundary() means read_content succeeded and parts_ is filled; the box gives
        // the volume and the key order.
        return parts_.take_block_entities(**box);
    });
}

std::expected<SharedList<Entity>, std::string> McstructureSchematicInputStream::shared_entities() {
    return entities_.get([&]() -> std::expected<std::vector<Entity>, std::string> {
        if (const auto box = boundary(); !box) return std::unexpected(box.error());
        const auto origin = mcstructure_origin(root_entries_);
        if (!origin) return std::unexpected(origin.error());
        // Without `structure_world_origin` nothing is taken away from entity positions.
        return parts_.take_entities(origin->value_or(std::array<std::int32_t, 3>{}));
    });
}

std::expected<std::vector<StoredState>, std::string>
McstructureSchematicInputStream::stored_states() {
    if (const auto box = boundary(); !box) return std::unexpected(box.error());
    // A copy each call, so the kept list stays for later calls.
    return stored_states_;
}

std::expected<std::optional<BlockArrays>, std::string>
McstructureSchematicInputStream::take_second_layer_arrays() {
    if (const auto box = boundary(); !box) return std::unexpected(box.error());
    // Hands over the second layer's arrays, which with a single layer in the file come from the
    // empty sparse layer set in read_content.
    auto arrays = second_layer_.take_arrays();
    if (!arrays) return std::unexpected(std::move(arrays.error()));
    return std::move(*arrays);
}

std::unique_ptr<SchematicInputStream> new_mcstructure_stream(std::unique_ptr<ByteSource> source) {
    return std::make_unique<McstructureSchematicInputStream>(std::move(source));
}

}  // namespace qubra
