#include "stream/decoded_blocks.hpp"

#include <algorithm>
#include <map>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "common/huge_pages.hpp"
#include "common/radix_sort.hpp"
#include "common/state_text.hpp"

namespace qubra {

namespace {

// Numbers from 0 up to this bound are counted and mapped through tables; real palettes stay
// far below it, and a hostile number must not size a table.
constexpr std::int32_t kTableBound = 1 << 16;

bool in_table(std::int32_t id) {
    return id >= 0 && id < kTableBound;
}

// How often each palette number occurs; kEmpty is counted too and never visited.
class IdCounts {
  public:
    IdCounts() : table_(kTableBound + 1, 0) {}

    void add(std::int32_t id, std::uint64_t count = 1) {
        // Slot 0 holds kEmpty, so that the common case is one addition without a branch; the
        // bound is a constant, so that a loop of additions keeps it in a register.
        const auto slot = static_cast<std::uint64_t>(static_cast<std::int64_t>(id) + 1);
        if (slot <= kTableBound) {
            table_[slot] += count;
            return;
        }
        others_[id] += count;
    }
    // Grids are mostly long stretches of one number (air above all): a stretch of 16 costs one
    // comparison pass and one addition instead of 16 additions to the same counter, each
    // waiting for the one before. Mixed stretches count small numbers into four lanes of
    // counters, so that equal numbers close together do not wait for each other either.
    void add_all(std::span<const std::int32_t> ids) {
        constexpr std::size_t kStretch = 16;
        std::vector<std::uint32_t> lanes(kLanes * kLaneSlots, 0);
        std::uint64_t laned = 0;  // lane counters hold at most 2^32 - 1 each
        std::size_t i = 0;
        for (; i + kStretch <= ids.size(); i += kStretch) {
            const std::int32_t first = ids[i];
            bool same = true;
            for (std::size_t k = 1; k < kStretch; ++k)
                same &= ids[i + k] == first;
            if (same) {
                add(first, kStretch);
                continue;
            }
            if (laned + kStretch > kLaneLimit) {
                merge(lanes);
                laned = 0;
            }
            laned += kStretch;
            for (std::size_t k = 0; k < kStretch; ++k) {
                const auto slot =
                    static_cast<std::uint64_t>(static_cast<std::int64_t>(ids[i + k]) + 1);
                if (slot < kLaneSlots) {
                    ++lanes[slot * kLanes + k % kLanes];
                } else {
                    add(ids[i + k]);
                }
            }
        }
        merge(lanes);
        for (; i < ids.size(); ++i)
            add(ids[i]);
    }
    std::uint64_t empty() const { return table_[0]; }
    template <typename Visit>
    void for_each(Visit visit) const {
        for (std::size_t slot = 1; slot < table_.size(); ++slot) {
            if (table_[slot] != 0) visit(static_cast<std::int32_t>(slot - 1), table_[slot]);
        }
        for (const auto& [id, count] : others_)
            visit(id, count);
    }

  private:
    static constexpr std::size_t kLanes = 4;
    static constexpr std::size_t kLaneSlots = 4096;  // kEmpty and numbers up to 4094
    static constexpr std::uint64_t kLaneLimit = UINT32_MAX;

    void merge(std::vector<std::uint32_t>& lanes) {
        for (std::size_t slot = 0; slot < kLaneSlots; ++slot) {
            std::uint64_t sum = 0;
            for (std::size_t lane = 0; lane < kLanes; ++lane)
                sum += std::exchange(lanes[slot * kLanes + lane], 0);
            table_[slot] += sum;
        }
    }

    std::vector<std::uint64_t> table_;
    std::map<std::int32_t, std::uint64_t> others_;
};

// Rearranges one layer of numbers (the first `filled` of its z rows of x, as the data holds
// them) into the XYZ order of the whole box, tile by tile so that both sides stay in cache.
void place_layer(const std::vector<std::int32_t>& layer, std::uint64_t filled, std::uint64_t y,
                 const Boundary& box, std::vector<std::int32_t>& out) {
    constexpr std::uint64_t kTile = 32;
    const std::uint64_t width = box.d_x;
    const std::uint64_t height = box.d_y;
    const std::uint64_t length = box.d_z;
    // The stores run along z, where the output is contiguous; the loads jump through the
    // layer, which stays in cache.
    const std::uint64_t full_rows = filled / width;  // rows of x wholly in the layer
    for (std::uint64_t x0 = 0; x0 < width; x0 += kTile) {
        for (std::uint64_t z0 = 0; z0 < length; z0 += kTile) {
            const std::uint64_t x_end = std::min(x0 + kTile, width);
            const std::uint64_t z_end = std::min(z0 + kTile, length);
            for (std::uint64_t x = x0; x < x_end; ++x) {
                std::int32_t* column = out.data() + (x * height + y) * length;
                for (std::uint64_t z = z0; z < std::min(z_end, full_rows); ++z)
                    column[z] = layer[width * z + x];
                // The row the data ends in holds its first x only.
                if (z_end > full_rows && full_rows < length && full_rows >= z0 &&
                    width * full_rows + x < filled)
                    column[full_rows] = layer[width * full_rows + x];
            }
        }
    }
}

// Strides of the three axes (x, y, z) in the walk of a box in `order`.
std::array<std::uint64_t, 3> strides_of(const Boundary& box, AxisOrder order) {
    const auto axes = axes_of(order);
    const std::array<std::uint64_t, 3> sizes = {box.d_x, box.d_y, box.d_z};
    std::array<std::uint64_t, 3> strides{};
    std::uint64_t stride = 1;
    for (std::size_t level = 3; level-- > 0;) {
        strides[axes[level]] = stride;
        stride *= sizes[axes[level]];
    }
    return strides;
}

// Writes the index of each of `count` numbers: a stretch of one number (air above all) costs
// one comparison pass, one look-up and a fill instead of a look-up a position.
template <typename S, typename T, typename Index>
void map_numbers(const S* ids, std::uint64_t count, T* out, Index index_of) {
    constexpr std::uint64_t kStretch = 16;
    std::uint64_t i = 0;
    for (; i + kStretch <= count; i += kStretch) {
        const S first = ids[i];
        bool same = true;
        for (std::uint64_t k = 1; k < kStretch; ++k)
            same &= ids[i + k] == first;
        if (same) {
            std::fill_n(out + i, kStretch, static_cast<T>(index_of(first)));
            continue;
        }
        for (std::uint64_t k = 0; k < kStretch; ++k)
            out[i + k] = static_cast<T>(index_of(ids[i + k]));
    }
    for (; i < count; ++i)
        out[i] = static_cast<T>(index_of(ids[i]));
}

// Writes a slice (the positions of one value of the axis that is neither fastest) from
// `source` (its fastest axis with `n_in` positions, the grid's fastest with `n_out` positions at
// stride `step`) into `out` (the source's fastest axis at stride `out_step`), through `map`:
// tile by tile, so that the strided side of each stays in the first-level cache.
template <typename S, typename T, typename Map>
void transpose_slice(const S* source, std::uint64_t n_in, std::uint64_t n_out, std::uint64_t step,
                     T* out, std::uint64_t out_step, Map map) {
    constexpr std::uint64_t kTile = 32;
    for (std::uint64_t i0 = 0; i0 < n_in; i0 += kTile) {
        const std::uint64_t i_end = std::min(i0 + kTile, n_in);
        for (std::uint64_t c0 = 0; c0 < n_out; c0 += kTile) {
            const std::uint64_t c_end = std::min(c0 + kTile, n_out);
            for (std::uint64_t i = i0; i < i_end; ++i) {
                const S* column = source + i;
                T* row = out + i * out_step;
                for (std::uint64_t c = c0; c < c_end; ++c)
                    row[c] = static_cast<T>(map(column[c * step]));
            }
        }
    }
}

// Writes every position of the box into `grid`, laid out in `to`, from `source`, laid out in
// `from`, through `map`. Where both layouts share their fastest axis, rows copy straight;
// otherwise slice by slice along the third axis. Palette numbers in slices that lie whole in
// the source are first mapped in the source's order, where stretches of one number are cheap,
// so that the transpose moves narrow indices.
template <typename S, typename T, typename Map>
void reorder(const Boundary& box, AxisOrder from, AxisOrder to, const S* source, T* grid, Map map) {
    // An empty axis empties the box: the loops over the others must not run at all.
    if (box.volume() == 0) return;
    const std::array<std::uint64_t, 3> sizes = {box.d_x, box.d_y, box.d_z};
    const auto read = strides_of(box, from);
    const auto write = strides_of(box, to);
    const std::uint8_t out_axis = axes_of(to)[2];   // consecutive in the grid
    const std::uint8_t in_axis = axes_of(from)[2];  // consecutive in the source
    if (out_axis == in_axis) {
        const auto outer = axes_of(to);
        for (std::uint64_t a = 0; a < sizes[outer[0]]; ++a) {
            for (std::uint64_t b = 0; b < sizes[outer[1]]; ++b) {
                const S* row = source + a * read[outer[0]] + b * read[outer[1]];
                T* out = grid + a * write[outer[0]] + b * write[outer[1]];
                for (std::uint64_t c = 0; c < sizes[out_axis]; ++c)
                    out[c] = static_cast<T>(map(row[c]));
            }
        }
        return;
    }
    const auto other = static_cast<std::uint8_t>(3 - out_axis - in_axis);
    const std::uint64_t n_in = sizes[in_axis], n_out = sizes[out_axis];
    const bool whole_slices = std::is_same_v<S, std::int32_t> && axes_of(from)[0] == other;
    std::vector<T> mapped(whole_slices ? n_in * n_out : 0);
    for (std::uint64_t o = 0; o < sizes[other]; ++o) {
        const S* slice = source + o * read[other];
        T* out = grid + o * write[other];
        if (!whole_slices) {
            transpose_slice(slice, n_in, n_out, read[out_axis], out, write[in_axis], map);
            continue;
        }
        map_numbers(slice, n_in * n_out, mapped.data(), map);
        transpose_slice(mapped.data(), n_in, n_out, n_in, out, write[in_axis],
                        [](T value) { return value; });
    }
}

// Lists the position and index of every value of `values` (one per position of the box, laid
// out in `order`) whose index is not 0, in that order: the coordinates step in nested loops.
template <typename V, typename Index, typename T>
void list_positions(const Boundary& box, AxisOrder order, const V* values, Index index_of,
                    std::int32_t* positions, T* indices) {
    // An empty axis empties the box: the loops over the others must not run at all.
    if (box.volume() == 0) return;
    const auto axes = axes_of(order);
    const std::array<std::int32_t, 3> mins = {box.min_x, box.min_y, box.min_z};
    const std::array<std::uint64_t, 3> sizes = {box.d_x, box.d_y, box.d_z};
    std::array<std::int32_t, 3> at{};
    for (std::uint64_t a = 0; a < sizes[axes[0]]; ++a) {
        at[axes[0]] = wrapping_add(mins[axes[0]], static_cast<std::int32_t>(a));
        for (std::uint64_t b = 0; b < sizes[axes[1]]; ++b) {
            at[axes[1]] = wrapping_add(mins[axes[1]], static_cast<std::int32_t>(b));
            for (std::uint64_t c = 0; c < sizes[axes[2]]; ++c, ++values) {
                const std::uint32_t index = index_of(*values);
                if (index == 0) continue;
                at[axes[2]] = wrapping_add(mins[axes[2]], static_cast<std::int32_t>(c));
                *positions++ = at[0];
                *positions++ = at[1];
                *positions++ = at[2];
                *indices++ = static_cast<T>(index);
            }
        }
    }
}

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

DecodedBlocksBuilder::DecodedBlocksBuilder(std::uint64_t volume) : volume_(volume) {
    // Small boxes take the storage most of them end in at once, without the switch.
    constexpr std::uint64_t kDenseFromTheStart = 1 << 24;
    if (volume_ > kDenseFromTheStart) return;
    ids_.assign(volume_, DecodedBlocks::kEmpty);
    dense_ = true;
}

void DecodedBlocksBuilder::add_run(std::uint64_t index, std::uint64_t count, std::int32_t id) {
    if (!dense_ && entries_.size() + count > volume_ / 2) {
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
void BlockArrays::fill_grid(AxisOrder order, T* grid) const {
    const Boundary& box = blocks_.box_;
    const std::uint64_t volume = box.volume();
    const auto index = [this](std::int32_t id) { return index_of(id); };
    switch (blocks_.storage_) {
        case DecodedBlocks::Storage::Entries: {
            std::fill_n(grid, volume, T{0});
            if (order == blocks_.order_) {
                for (const DecodedBlocks::Entry& entry : blocks_.entries_)
                    grid[entry.index] = static_cast<T>(index_of(entry.id));
                return;
            }
            const auto from = strides_of(box, blocks_.order_);
            const auto to = strides_of(box, order);
            const auto axes = axes_of(blocks_.order_);
            for (const DecodedBlocks::Entry& entry : blocks_.entries_) {
                const std::uint32_t value = index_of(entry.id);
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
            return fill_grid_from_layers(order, grid);
    }
}

// Layers hold the YZX walk: decoded straight into a grid of that order, else into one of the
// grid's type first and reordered from there. A mostly empty box is placed as entries first,
// so that only its blocks are reordered.
template <typename T>
void BlockArrays::fill_grid_from_layers(AxisOrder order, T* grid) const {
    const Boundary& box = blocks_.box_;
    const std::uint64_t volume = box.volume();
    if (order != AxisOrder::YZX && count_ * 4 < volume) {
        const BlockArrays placed(blocks_.placed_copy(), states_, index_of_id_, large_ids_, count_);
        return placed.fill_grid(order, grid);
    }
    std::vector<T> walk;
    if (order != AxisOrder::YZX) walk.resize(volume);
    T* const out = order == AxisOrder::YZX ? grid : walk.data();
    std::uint64_t filled = 0;
    blocks_.layers_.for_each([&](std::int32_t id, std::uint64_t count) {
        std::fill_n(out + filled, count, static_cast<T>(index_of(id)));
        filled += count;
    });
    std::fill(out + filled, out + volume, T{0});
    if (order != AxisOrder::YZX)
        reorder(box, AxisOrder::YZX, order, walk.data(), grid, [](T value) { return value; });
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
    fill_grid_from_layers(AxisOrder::XYZ, grid.data());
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

// Every integer type an array may have.
template void BlockArrays::fill_grid<std::int8_t>(AxisOrder, std::int8_t*) const;
template void BlockArrays::fill_grid<std::uint8_t>(AxisOrder, std::uint8_t*) const;
template void BlockArrays::fill_grid<std::int16_t>(AxisOrder, std::int16_t*) const;
template void BlockArrays::fill_grid<std::uint16_t>(AxisOrder, std::uint16_t*) const;
template void BlockArrays::fill_grid<std::int32_t>(AxisOrder, std::int32_t*) const;
template void BlockArrays::fill_grid<std::uint32_t>(AxisOrder, std::uint32_t*) const;
template void BlockArrays::fill_grid<std::int64_t>(AxisOrder, std::int64_t*) const;
template void BlockArrays::fill_grid<std::uint64_t>(AxisOrder, std::uint64_t*) const;
template void BlockArrays::fill_list<std::int8_t>(std::int32_t*, std::int8_t*) const;
template void BlockArrays::fill_list<std::uint8_t>(std::int32_t*, std::uint8_t*) const;
template void BlockArrays::fill_list<std::int16_t>(std::int32_t*, std::int16_t*) const;
template void BlockArrays::fill_list<std::uint16_t>(std::int32_t*, std::uint16_t*) const;
template void BlockArrays::fill_list<std::int32_t>(std::int32_t*, std::int32_t*) const;
template void BlockArrays::fill_list<std::uint32_t>(std::int32_t*, std::uint32_t*) const;
template void BlockArrays::fill_list<std::int64_t>(std::int32_t*, std::int64_t*) const;
template void BlockArrays::fill_list<std::uint64_t>(std::int32_t*, std::uint64_t*) const;

}  // namespace qubra
