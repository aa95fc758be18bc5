#include "decoded/block_arrays.hpp"

#include <algorithm>
#include <span>
#include <unordered_map>
#include <utility>

#include "common/state_text.hpp"
#include "decoded/axis_transpose.hpp"
#include "decoded/id_counts.hpp"

namespace qubra {

namespace {

std::uint64_t walk_index(const BlockPosition& position, const Boundary& box,
                         const std::array<std::uint64_t, 3>& strides) {
    const auto offset = [](std::int32_t value, std::int32_t min) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(value) -
                                          static_cast<std::uint32_t>(min));
    };
    return offset(position.x, box.min_x) * strides[0] + offset(position.y, box.min_y) * strides[1] +
           offset(position.z, box.min_z) * strides[2];
}

Boundary bounding_box(const Batch& blocks) {
    if (blocks.empty()) return Boundary();
    BlockPosition low = blocks.front().position, high = low;
    for (const Block& block : blocks) {
        const BlockPosition& p = block.position;
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    const auto span = [](std::int32_t a, std::int32_t b) {
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(b) - a + 1);
    };
    return Boundary(low.x, low.y, low.z, span(low.x, high.x), span(low.y, high.y),
                    span(low.z, high.z));
}

// The first axis order along whose walk the blocks come in order; XYZ when none fits.
AxisOrder walk_order_of(const Batch& blocks, const Boundary& box) {
    for (std::uint8_t value = 0; value < 6; ++value) {
        const auto order = static_cast<AxisOrder>(value);
        const auto strides = strides_of(box, order);
        const bool in_order = std::ranges::is_sorted(blocks, {}, [&](const Block& block) {
            return walk_index(block.position, box, strides);
        });
        if (in_order) return order;
    }
    return AxisOrder::XYZ;
}

}  // namespace

std::expected<BlockArrays, std::string> DecodedBlocks::take_arrays() {
    // Blocks already handed out are no longer part of the arrays (layers hand out none).
    IdCounts counts;
    switch (storage_) {
        case Storage::Dense:
            if (counts_ && position_index_ == 0) {
                for (const auto& [id, count] : *counts_)
                    counts.add(id, count);
                position_index_ = ids_.size();
                break;
            }
            std::fill_n(ids_.begin(), std::min<std::uint64_t>(position_index_, ids_.size()),
                        kEmpty);
            position_index_ = ids_.size();
            counts.add_all(ids_);
            break;
        case Storage::Entries:
            entries_.erase(entries_.begin(),
                           entries_.begin() + static_cast<std::ptrdiff_t>(next_entry_));
            next_entry_ = entries_.size();
            position_index_ = box_.volume();
            for (const Entry& entry : entries_)
                counts.add(entry.id);
            // An entry always names a state: kEmpty there is a number the palette lacks, as
            // reads find it.
            if (counts.empty() != 0) return std::unexpected(std::string(kTempIdNotFound));
            break;
        case Storage::Layers:
            if (const auto& counted = layers_.counts()) {
                for (const auto& [id, count] : *counted)
                    counts.add(id, count);
                break;
            }
            layers_.for_each([&](std::int32_t id, std::uint64_t count) { counts.add(id, count); });
            break;
    }

    // The states that occur, each with the numbers that name it.
    struct Named {
        std::string text;
        std::int32_t id;
    };
    std::vector<Named> named;
    std::uint64_t blocks = 0;
    bool missing = false;
    counts.for_each([&](std::int32_t id, std::uint64_t count) {
        const BlockStateRef* state = palette_.find(id);
        if (state == nullptr) {
            missing = true;
        } else if (!(*state)->is_air()) {
            named.push_back({state_text(**state), id});
            blocks += count;
        }
    });
    if (missing) return std::unexpected(std::string(kTempIdNotFound));
    std::ranges::stable_sort(named, {}, &Named::text);

    std::vector<BlockStateRef> states{BlockState::air_arc()};
    std::vector<std::uint32_t> index_of_id(1, 0);
    std::vector<BlockArrays::LargeId> large;
    for (std::size_t i = 0; i < named.size(); ++i) {
        if (i == 0 || named[i].text != named[i - 1].text)
            states.push_back(*palette_.find(named[i].id));
        const auto index = static_cast<std::uint32_t>(states.size() - 1);
        const std::int32_t id = named[i].id;
        if (!in_table(id)) {
            large.emplace_back(id, index);
            continue;
        }
        // Slot 0 stands for kEmpty, so that the look-up needs no test for it.
        const auto slot = static_cast<std::size_t>(id) + 1;
        if (slot >= index_of_id.size()) index_of_id.resize(slot + 1, 0);
        index_of_id[slot] = index;
    }
    std::ranges::sort(large);
    BlockArrays arrays(std::move(*this), std::move(states), std::move(index_of_id),
                       std::move(large), blocks);
    *this = DecodedBlocks();  // nothing remains
    return arrays;
}

BlockArrays::BlockArrays(DecodedBlocks blocks, std::vector<BlockStateRef> states,
                         std::vector<std::uint32_t> index_of_id, std::vector<LargeId> large_ids,
                         std::uint64_t count)
    : blocks_(std::move(blocks)),
      states_(std::move(states)),
      index_of_id_(std::move(index_of_id)),
      large_ids_(std::move(large_ids)),
      count_(count) {}

// Air, empty positions and numbers that do not occur map to 0.
std::uint32_t BlockArrays::index_of_large(std::int32_t id) const {
    const auto found = std::ranges::lower_bound(large_ids_, id, {}, &LargeId::first);
    return found != large_ids_.end() && found->first == id ? found->second : 0;
}

template <typename T>
void BlockArrays::fill_grid(AxisOrder order, T* grid, std::uint32_t stored_air) const {
    if (stored_air == 0)
        return fill_grid_with(order, grid, [this](std::int32_t id) { return index_of(id); });
    // Air and empty positions both map to 0: only the number tells them apart.
    fill_grid_with(order, grid, [this, stored_air](std::int32_t id) {
        const std::uint32_t index = index_of(id);
        return index == 0 && id != DecodedBlocks::kEmpty ? stored_air : index;
    });
}

template <typename T, typename Index>
void BlockArrays::fill_grid_with(AxisOrder order, T* grid, Index index) const {
    const Boundary& box = blocks_.box_;
    const std::uint64_t volume = box.volume();
    switch (blocks_.storage_) {
        case DecodedBlocks::Storage::Entries: {
            std::fill_n(grid, volume, T{0});
            if (order == blocks_.order_) {
                for (const DecodedBlocks::Entry& entry : blocks_.entries_)
                    grid[entry.index] = static_cast<T>(index(entry.id));
                return;
            }
            const auto from = strides_of(box, blocks_.order_);
            const auto to = strides_of(box, order);
            const auto axes = axes_of(blocks_.order_);
            for (const DecodedBlocks::Entry& entry : blocks_.entries_) {
                const std::uint32_t value = index(entry.id);
                if (value == 0) continue;
                std::uint64_t rest = entry.index;
                std::uint64_t offset = 0;
                for (const std::uint8_t axis : axes) {
                    offset += rest / from[axis] * to[axis];
                    rest %= from[axis];
                }
                grid[offset] = static_cast<T>(value);
            }
            return;
        }
        case DecodedBlocks::Storage::Dense: {
            const std::int32_t* ids = blocks_.ids_.data();
            if (order != blocks_.order_)
                return reorder(box, blocks_.order_, order, ids, grid, index);
            return map_numbers(ids, volume, grid, index);
        }
        case DecodedBlocks::Storage::Layers:
            return fill_grid_from_layers(order, grid, index);
    }
}

// Layers hold the YZX walk: decoded straight into a grid of that order, else a y layer at a
// time into a buffer of the grid's type and placed from there, so that the buffer stays in
// cache. A mostly empty box is placed as entries first, so that only its blocks are placed.
template <typename T, typename Index>
void BlockArrays::fill_grid_from_layers(AxisOrder order, T* grid, Index index) const {
    const Boundary& box = blocks_.box_;
    const std::uint64_t volume = box.volume();
    if (order != AxisOrder::YZX && count_ * 4 < volume) {
        const BlockArrays placed(blocks_.placed_copy(), states_, index_of_id_, large_ids_, count_);
        return placed.fill_grid_with(order, grid, index);
    }
    // Numbers of one and two VarInt bytes map through a table of the grid's type.
    constexpr std::size_t kOneByte = 128, kTwoBytes = 16384;
    const std::size_t covered = std::clamp(index_of_id_.size() - 1, kOneByte, kTwoBytes);
    std::vector<T> table(covered);
    for (std::size_t id = 0; id < covered; ++id)
        table[id] = static_cast<T>(index(static_cast<std::int32_t>(id)));
    const std::span<const T> small(table);
    const auto map = [&](std::int32_t id) { return static_cast<T>(index(id)); };
    const VarIntLayers& layers = blocks_.layers_;
    std::size_t offset = 0;
    if (order == AxisOrder::YZX) {
        const std::uint64_t filled = layers.decode_mapped(offset, grid, volume, small, map);
        std::fill(grid + filled, grid + volume, T{0});
        return;
    }
    if (volume == 0) return;
    if (axes_of(order)[2] == 1) {
        // y fastest in the grid: a layer would scatter over the whole grid; the whole walk
        // is decoded and reordered instead.
        std::vector<T> walk(volume);
        const std::uint64_t filled = layers.decode_mapped(offset, walk.data(), volume, small, map);
        std::fill(walk.begin() + static_cast<std::ptrdiff_t>(filled), walk.end(), T{0});
        return reorder(box, AxisOrder::YZX, order, walk.data(), grid,
                       [](T value) { return value; });
    }
    const std::uint64_t layer_size = box.d_x * box.d_z;
    const auto strides = strides_of(box, order);
    std::vector<T> layer(layer_size);
    for (std::uint64_t y = 0; y < box.d_y; ++y) {
        const std::uint64_t filled =
            layers.decode_mapped(offset, layer.data(), layer_size, small, map);
        std::fill(layer.begin() + static_cast<std::ptrdiff_t>(filled), layer.end(), T{0});
        place_rows(layer.data(), box.d_x, box.d_z, grid + y * strides[1], strides[0], strides[2]);
    }
}

template <typename T>
void BlockArrays::fill_list(std::int32_t* positions, T* indices) const {
    if (blocks_.storage_ != DecodedBlocks::Storage::Layers)
        return fill_list_from(blocks_, positions, indices);
    const Boundary& box = blocks_.box_;
    if (box.volume() == 0) return;  // its other axes may still be long
    if (count_ * 4 < box.volume()) {
        // Few blocks: placed as entries in read order, as reads place them.
        return fill_list_from(blocks_.placed_copy(), positions, indices);
    }
    // The list follows the read order (XYZ): the indices as a grid of that order, then its
    // blocks in turn.
    std::vector<std::uint32_t> grid(box.volume());
    fill_grid_from_layers(AxisOrder::XYZ, grid.data(),
                          [this](std::int32_t id) { return index_of(id); });
    list_positions(
        box, AxisOrder::XYZ, grid.data(), [](std::uint32_t index) { return index; }, positions,
        indices);
}

template <typename T>
void BlockArrays::fill_list_from(const DecodedBlocks& blocks, std::int32_t* positions,
                                 T* indices) const {
    if (blocks.storage_ == DecodedBlocks::Storage::Entries) {
        WalkCursor cursor(blocks.box_, blocks.order_);
        for (const DecodedBlocks::Entry& entry : blocks.entries_) {
            const std::uint32_t index = index_of(entry.id);
            if (index == 0) continue;
            const BlockPosition position = cursor.move_to(entry.index);
            *positions++ = position.x;
            *positions++ = position.y;
            *positions++ = position.z;
            *indices++ = static_cast<T>(index);
        }
        return;
    }
    list_positions(
        blocks.box_, blocks.order_, blocks.ids_.data(),
        [this](std::int32_t id) { return index_of(id); }, positions, indices);
}

std::expected<BlockArrays, std::string> BlockArrays::read_from(SchematicInputStream& stream) {
    const auto boundary = stream.boundary();
    if (!boundary) return std::unexpected(boundary.error());
    Batch blocks;
    while (true) {
        ReadOutcome outcome = stream.read(blocks, kWholeReadBatch);
        if (outcome.is_error()) return std::unexpected(outcome.take_message());
        if (outcome.is_end()) break;
    }
    // Without a boundary the blocks' own bounding box serves.
    const Boundary box = boundary->value_or(bounding_box(blocks));
    for (const Block& block : blocks) {
        if (!box.contains(block.position))
            return std::unexpected(std::string("Block outside the boundary"));
    }
    // Streams hand their blocks out along a walk of the box; keeping that walk keeps their order.
    const AxisOrder order = walk_order_of(blocks, box);
    const auto strides = strides_of(box, order);
    // Each distinct state object gets a number; equal states merge by text later.
    std::unordered_map<const BlockState*, std::int32_t> numbers;
    PaletteLookup::Palette palette;
    std::vector<DecodedBlocks::Entry> entries;
    entries.reserve(blocks.size());
    for (const Block& block : blocks) {
        const auto [found, added] =
            numbers.try_emplace(block.state.get(), static_cast<std::int32_t>(numbers.size()));
        if (added) palette.emplace(found->second, block.state);
        entries.push_back(
            {static_cast<std::uint32_t>(walk_index(block.position, box, strides)), found->second});
    }
    return DecodedBlocks::sparse(box, order, PaletteLookup(std::move(palette)), std::move(entries))
        .take_arrays();
}

// The defaults of every stream, defined beside the reading they do so that the stream
// interface does not depend on the array export.
std::expected<BlockArrays, std::string> SchematicInputStream::take_arrays() {
    return BlockArrays::read_from(*this);
}

std::expected<std::optional<BlockArrays>, std::string>
SchematicInputStream::take_second_layer_arrays() {
    return std::nullopt;
}

// Every integer type an array may have.
template void BlockArrays::fill_grid<std::int8_t>(AxisOrder, std::int8_t*, std::uint32_t) const;
template void BlockArrays::fill_grid<std::uint8_t>(AxisOrder, std::uint8_t*, std::uint32_t) const;
template void BlockArrays::fill_grid<std::int16_t>(AxisOrder, std::int16_t*, std::uint32_t) const;
template void BlockArrays::fill_grid<std::uint16_t>(AxisOrder, std::uint16_t*, std::uint32_t) const;
template void BlockArrays::fill_grid<std::int32_t>(AxisOrder, std::int32_t*, std::uint32_t) const;
template void BlockArrays::fill_grid<std::uint32_t>(AxisOrder, std::uint32_t*, std::uint32_t) const;
template void BlockArrays::fill_grid<std::int64_t>(AxisOrder, std::int64_t*, std::uint32_t) const;
template void BlockArrays::fill_grid<std::uint64_t>(AxisOrder, std::uint64_t*, std::uint32_t) const;
template void BlockArrays::fill_list<std::int8_t>(std::int32_t*, std::int8_t*) const;
template void BlockArrays::fill_list<std::uint8_t>(std::int32_t*, std::uint8_t*) const;
template void BlockArrays::fill_list<std::int16_t>(std::int32_t*, std::int16_t*) const;
template void BlockArrays::fill_list<std::uint16_t>(std::int32_t*, std::uint16_t*) const;
template void BlockArrays::fill_list<std::int32_t>(std::int32_t*, std::int32_t*) const;
template void BlockArrays::fill_list<std::uint32_t>(std::int32_t*, std::uint32_t*) const;
template void BlockArrays::fill_list<std::int64_t>(std::int32_t*, std::int64_t*) const;
template void BlockArrays::fill_list<std::uint64_t>(std::int32_t*, std::uint64_t*) const;

}  // namespace qubra
