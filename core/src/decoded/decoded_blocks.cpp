#include "decoded/decoded_blocks.hpp"

#include <algorithm>
#include <utility>

#include "common/huge_pages.hpp"
#include "common/radix_sort.hpp"
#include "decoded/axis_transpose.hpp"

namespace qubra {

DecodedBlocks DecodedBlocks::dense(const Boundary& box, AxisOrder order, PaletteLookup palette,
                                   std::vector<std::int32_t> ids, EndReport end_report) {
    DecodedBlocks blocks;
    blocks.end_report_ = end_report;
    blocks.box_ = box;
    blocks.order_ = order;
    blocks.palette_ = std::move(palette);
    blocks.storage_ = Storage::Dense;
    ids.resize(box.volume(), kEmpty);
    blocks.ids_ = std::move(ids);
    blocks.cursor_ = WalkCursor(box, order);
    return blocks;
}

DecodedBlocks DecodedBlocks::sparse(const Boundary& box, AxisOrder order, PaletteLookup palette,
                                    std::vector<Entry> entries, EndReport end_report) {
    DecodedBlocks blocks;
    blocks.end_report_ = end_report;
    blocks.box_ = box;
    blocks.order_ = order;
    blocks.palette_ = std::move(palette);
    // Readers that walk their data in order give entries already in order, one per position.
    const bool in_order = std::ranges::adjacent_find(entries, [](const Entry& a, const Entry& b) {
                              return a.index >= b.index;
                          }) == entries.end();
    if (!in_order) {
        stable_radix_sort(entries, [](const Entry& entry) { return entry.index; });
        // Of the entries of one position, the last one counts.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (i + 1 < entries.size() && entries[i + 1].index == entries[i].index) continue;
            entries[kept++] = entries[i];
        }
        entries.resize(kept);
    }
    blocks.entries_ = std::move(entries);
    blocks.cursor_ = WalkCursor(box, order);
    return blocks;
}

DecodedBlocks DecodedBlocks::layers(PaletteLookup palette, VarIntLayers layers) {
    DecodedBlocks blocks;
    blocks.box_ = layers.box();
    blocks.palette_ = std::move(palette);
    blocks.storage_ = Storage::Layers;
    blocks.layers_ = std::move(layers);
    return blocks;
}

void DecodedBlocks::place_layers() {
    const Boundary box = box_;
    const std::uint64_t volume = box.volume();
    const std::uint64_t solid = layers_.solid();
    const std::uint64_t width = box.d_x, height = box.d_y, length = box.d_z;
    if (volume > 0 && solid * 4 >= volume) {
        // Layer by layer (y), rearranged into XYZ order. Air stays as its number: reads pass
        // over it as they pass over kEmpty.
        const std::uint64_t layer_size = width * length;
        std::vector<std::int32_t> ids;
        reserve_huge(ids, volume);
        ids.assign(volume, kEmpty);
        std::vector<std::int32_t> layer(layer_size);
        std::size_t offset = 0;
        for (std::uint64_t y = 0; y < height; ++y) {
            const std::uint64_t filled = layers_.decode(offset, layer.data(), layer_size);
            if (filled > 0) place_layer(layer, filled, y, box, ids);
            if (filled < layer_size) break;
        }
        *this = dense(box, AxisOrder::XYZ, std::move(palette_), std::move(ids));
        return;
    }
    // Few blocks: each kept with its index in read order.
    std::vector<Entry> entries;
    entries.reserve(solid);
    std::uint64_t x = 0, y = 0, z = 0;
    const auto step = [&](std::uint64_t count) {
        x += count;
        if (x < width) return;
        z += x / width;
        x %= width;
        if (z < length) return;
        y += z / length;
        z %= length;
    };
    layers_.for_each([&](std::int32_t id, std::uint64_t count) {
        if (palette_.is_air(id)) {
            step(count);
            return;
        }
        for (std::uint64_t k = 0; k < count; ++k) {
            entries.push_back({static_cast<std::uint32_t>((x * height + y) * length + z), id});
            step(1);
        }
    });
    *this = sparse(box, AxisOrder::XYZ, std::move(palette_), std::move(entries));
}

DecodedBlocks DecodedBlocks::placed_copy() const {
    DecodedBlocks copy = layers(palette_, layers_);
    copy.place_layers();
    return copy;
}

// Hands blocks out with their shared states.
class DecodedBlocks::StateSink {
  public:
    StateSink(const PaletteLookup& palette, Batch& batch) : palette_(palette), batch_(batch) {}
    Resolution resolve(std::int32_t id) {
        state_ = palette_.find(id);
        if (state_ == nullptr) return Resolution::Missing;
        return (*state_)->is_air() ? Resolution::Air : Resolution::Block;
    }
    void push(const BlockPosition& position) { batch_.push_back(Block{position, *state_}); }

  private:
    const PaletteLookup& palette_;
    Batch& batch_;
    const BlockStateRef* state_ = nullptr;
};

// Hands blocks out with their states' numbers.
class DecodedBlocks::NumberSink {
  public:
    NumberSink(const PaletteLookup& palette, PaletteNumbering& numbering, CodedBatch& batch)
        : palette_(palette), numbering_(numbering), batch_(batch) {}
    Resolution resolve(std::int32_t id) {
        number_ = numbering_.number_of(id, palette_, batch_);
        if (number_ == PaletteNumbering::kMissing) return Resolution::Missing;
        return number_ == PaletteNumbering::kAir ? Resolution::Air : Resolution::Block;
    }
    void push(const BlockPosition& position) { batch_.blocks.push_back({position, number_}); }

  private:
    const PaletteLookup& palette_;
    PaletteNumbering& numbering_;
    CodedBatch& batch_;
    std::uint32_t number_ = 0;
};

ReadOutcome DecodedBlocks::read(Batch& batch, std::size_t n) {
    StateSink sink(palette_, batch);
    return read_into(sink, n);
}

ReadOutcome DecodedBlocks::read_coded(CodedBatch& batch, std::size_t n) {
    NumberSink sink(palette_, numbering_, batch);
    return read_into(sink, n);
}

template <typename Sink>
ReadOutcome DecodedBlocks::read_into(Sink& sink, std::size_t n) {
    if (storage_ == Storage::Layers) place_layers();
    if (end_report_ == EndReport::AfterTheLastPosition && position_index_ >= box_.volume())
        return ReadOutcome::end();
    if (n == 0) return ReadOutcome::count(0);
    return storage_ == Storage::Dense ? read_dense(sink, n) : read_entries(sink, n);
}

// Positions are taken a stretch at a time: a scan without branches gathers those that may
// hold a block (not empty, not a number known as air), then only those are resolved and
// handed out, so that the mix of air and blocks costs no mispredicted branches.
template <typename Sink>
ReadOutcome DecodedBlocks::read_dense(Sink& sink, std::size_t n) {
    constexpr std::uint64_t kStretch = 2048;
    if (may_hold_.empty()) {
        // Slot 0 stands for kEmpty; numbers past the table are gathered and resolved.
        const std::vector<std::uint8_t>& air = palette_.air_table();
        may_hold_.assign(air.size() + 1, 0);
        for (std::size_t id = 0; id < air.size(); ++id)
            may_hold_[id + 1] = air[id] == 0 ? 1 : 0;
    }
    const std::uint64_t volume = ids_.size();
    const std::int32_t* const ids = ids_.data();
    const std::uint8_t* const may_hold = may_hold_.data();
    const std::uint64_t bound = may_hold_.size();
    std::array<std::uint32_t, kStretch> gathered;  // only the first `count` are read
    std::size_t appended = 0;
    // Neighbours mostly repeat a number: it is resolved once per change.
    std::int32_t resolved_id = kEmpty;
    Resolution resolution = Resolution::Air;
    while (appended < n && position_index_ < volume) {
        const std::uint64_t start = position_index_;
        const std::uint64_t stop = std::min(volume, start + kStretch);
        std::size_t count = 0;
        for (std::uint64_t i = start; i < stop; ++i) {
            gathered[count] = static_cast<std::uint32_t>(i - start);
            const auto slot = static_cast<std::uint64_t>(static_cast<std::int64_t>(ids[i]) + 1);
            count += slot < bound ? may_hold[slot] : 1;
        }
        position_index_ = stop;
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint64_t index = start + gathered[k];
            const std::int32_t id = ids[index];
            if (id != resolved_id) {
                resolution = sink.resolve(id);
                if (resolution == Resolution::Missing) {
                    position_index_ = index;
                    return ReadOutcome::error(kTempIdNotFound);
                }
                resolved_id = id;
            }
            if (resolution == Resolution::Air) continue;
            sink.push(cursor_.move_to(index));
            if (++appended == n) {
                position_index_ = index + 1;
                break;
            }
        }
    }
    // A call that started before the end (see read_into) and walked only empty positions.
    if (appended == 0 && position_index_ >= volume && end_report_ == EndReport::WhenNoBlockLeft)
        return ReadOutcome::end();
    return ReadOutcome::count(appended);
}

// Jumps from one entry to the next; the positions between are empty, and after the last entry
// the walk is at the end of the box.
template <typename Sink>
ReadOutcome DecodedBlocks::read_entries(Sink& sink, std::size_t n) {
    std::size_t appended = 0;
    while (appended < n) {
        if (next_entry_ == entries_.size()) {
            position_index_ = box_.volume();
            break;
        }
        const Entry entry = entries_[next_entry_];
        const Resolution resolution = sink.resolve(entry.id);
        if (resolution == Resolution::Missing) return ReadOutcome::error(kTempIdNotFound);
        ++next_entry_;
        position_index_ = entry.index + std::uint64_t{1};
        if (resolution == Resolution::Air) continue;
        sink.push(cursor_.move_to(entry.index));
        ++appended;
    }
    if (appended == 0 && position_index_ >= box_.volume() &&
        end_report_ == EndReport::WhenNoBlockLeft)
        return ReadOutcome::end();
    return ReadOutcome::count(appended);
}

DecodedBlocksBuilder::DecodedBlocksBuilder(std::uint64_t volume) : volume_(volume) {
    // Small boxes take the storage most of them end in at once, without the switch.
    constexpr std::uint64_t kDenseFromTheStart = 1 << 24;
    if (volume_ > kDenseFromTheStart) return;
    reserve_huge(ids_, volume_);
    ids_.assign(volume_, DecodedBlocks::kEmpty);
    dense_ = true;
}

void DecodedBlocksBuilder::add_sparse_run(std::uint64_t index, std::uint64_t count,
                                          std::int32_t id) {
    if (entries_.size() + count > volume_ / 2) {
        reserve_huge(ids_, volume_);
        ids_.assign(volume_, DecodedBlocks::kEmpty);
        for (const DecodedBlocks::Entry& entry : entries_)
            ids_[entry.index] = entry.id;
        entries_ = {};
        dense_ = true;
    }
    if (dense_) {
        std::fill_n(ids_.begin() + static_cast<std::ptrdiff_t>(index), count, id);
        return;
    }
    for (std::uint64_t i = 0; i < count; ++i)
        entries_.push_back({static_cast<std::uint32_t>(index + i), id});
}

DecodedBlocks DecodedBlocksBuilder::finish(const Boundary& box, AxisOrder order,
                                           PaletteLookup palette) && {
    if (dense_) return DecodedBlocks::dense(box, order, std::move(palette), std::move(ids_));
    return DecodedBlocks::sparse(box, order, std::move(palette), std::move(entries_));
}

}  // namespace qubra
