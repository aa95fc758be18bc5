/*
 * Encodes a structure's block list as raw NBT bytes, one fixed 36-byte entry per plain position
 * and pre-encoded entries (pos, state, nbt) for positions holding block entities. prepare encodes
 * the block entity entries, sorted by grid index (y, then z, then x), and records where each one
 * ends. length and byte_size then state the list's size without building it, and write_to walks
 * the grid in the same order, splicing the stored entries in at their indices and handing bytes to
 * the gzip writer in slices. Several block entities on one position each get an entry, and that
 * position gets no plain entry.
 */
#include "formats/structure/structure_block_list.hpp"

#include <algorithm>
#include <array>
#include <numeric>

#include "nbt/nbt_tree_writer.hpp"

namespace qubra {

namespace {

// An entry as the reader's fast path expects it: "pos", a List of three Ints, then "state",
// an Int, then the End tag; the four Ints are filled in per block.
constexpr std::array<std::uint8_t, 36> kCommonEntry = {
    9, 0, 3, 'p', 'o', 's', 3,   0,   0, 0, 3,     // List "pos" of 3 Ints
    0, 0, 0, 0,   0,   0,   0,   0,   0, 0, 0, 0,  // x, y, z
    3, 0, 5, 's', 't', 'a', 't', 'e',              // Int "state"
    0, 0, 0, 0,                                    // its value
    0};
// The header "List pos of 3 Ints" takes 11 bytes, so x begins at 11, with y and z at 15 and 19;
// the Int "state" header takes bytes 23 to 30, so its value begins at 31.
constexpr std::size_t kXAt = 11;
constexpr std::size_t kStateAt = 31;
// What the list hands the compressor at a time: large enough that each hand-over costs
// nothing, small enough to stay in the cache beside the compressor's own state.
constexpr std::size_t kSliceBytes = std::size_t{1} << 18;

// Writes the value's four bytes highest first, the byte order NBT uses.
void put_int(std::uint8_t* at, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    at[0] = static_cast<std::uint8_t>(bits >> 24);
    at[1] = static_cast<std::uint8_t>(bits >> 16);
    at[2] = static_cast<std::uint8_t>(bits >> 8);
    at[3] = static_cast<std::uint8_t>(bits);
}

using Result = std::expected<void, std::string>;

// A block entity's compound as the game stores it: its data and its id.
Result write_block_nbt(NbtWriter& writer, const BlockEntity& block_entity) {
    // "id" is written below from block_entity.id, and kWritten names it to write_nbt_entries
    // alongside the data.
    constexpr std::array<std::string_view, 1> kWritten = {"id"};
    if (auto header = writer.entry(TagKind::Compound, "nbt"); !header) return header;
    if (auto data = write_nbt_entries(writer, block_entity.data, kWritten); !data) return data;
    if (auto id = writer.entry(TagKind::String, "id"); !id) return id;
    if (auto id = writer.string(block_entity.id); !id) return id;
    writer.end_compound();
    return {};
}

}  // namespace

// A single block entity outside the box makes the whole preparation fail.
std::expected<StructureBlockList, std::string> StructureBlockList::prepare(
    const SchematicContents& contents, std::vector<std::int32_t> states) {
    StructureBlockList list(contents, std::move(states));
    if (auto written = list.write_block_entities(); !written)
        return std::unexpected(std::move(written.error()));
    return list;
}

// Maps the palette index stored at a grid position to the state number kept in states_.
std::int32_t StructureBlockList::state_at(std::uint64_t index) const {
    return contents_->grid.visit(
        [&](const auto& values) { return states_[static_cast<std::size_t>(values[index])]; });
}

std::expected<void, std::string> StructureBlockList::write_block_entities() {
    const Boundary& box = contents_->box;
    const auto& block_entities = contents_->block_entities;
    std::vector<std::uint64_t> indices(block_entities.size());
    for (std::size_t i = 0; i < block_entities.size(); ++i) {
        const BlockPosition& at = block_entities[i].position;
        if (!box.contains(at)) {
            return std::unexpected("block entity " + std::to_string(i) + " at " +
                                   std::to_string(at.x) + ", " + std::to_string(at.y) + ", " +
                                   std::to_string(at.z) + " lies outside the box");
        }
        // The differences are taken in 64 bits so that a subtraction across the int32 range cannot
        // overflow.
        const auto x = static_cast<std::uint64_t>(std::int64_t{at.x} - box.min_x);
        const auto y = static_cast<std::uint64_t>(std::int64_t{at.y} - box.min_y);
        const auto z = static_cast<std::uint64_t>(std::int64_t{at.z} - box.min_z);
        // Box d_x 4 and d_z 3 with relative position (1, 2, 0) gives (2 * 3 + 0) * 4 + 1 = 25, the
        // order write_to walks.
        indices[i] = (y * box.d_z + z) * box.d_x + x;
    }
    std::vector<std::size_t> order(block_entities.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // A stable sort keeps block entities sharing one position in their given order.
    std::ranges::stable_sort(order, {}, [&](std::size_t i) { return indices[i]; });

    NbtWriter writer;
    for (const std::size_t i : order) {
        const BlockPosition& at = block_entities[i].position;
        const std::array<std::int32_t, 3> pos = {at.x - box.min_x, at.y - box.min_y,
                                                 at.z - box.min_z};
        if (auto written = writer.int_list_entry("pos", pos); !written) return written;
        if (auto header = writer.entry(TagKind::Int, "state"); !header) return header;
        writer.int_value(state_at(indices[i]));
        if (auto written = write_block_nbt(writer, block_entities[i]); !written) return written;
        writer.end_compound();
        // After sorting, entries on the same position are adjacent, so special_positions_ counts
        // distinct positions.
        if (special_indices_.empty() || special_indices_.back() != indices[i]) ++special_positions_;
        special_indices_.push_back(indices[i]);
        // special_ends_ holds where each entry ends in the bytes, so write_to can copy any run of
        // entries.
        special_ends_.push_back(writer.bytes().size());
    }
    special_bytes_ = writer.take();
    return {};
}

std::uint64_t StructureBlockList::length() const {
    // A volume of 10 with two block entities on one position gives 10 - 1 + 2 = 11 entries.
    return contents_->box.volume() - special_positions_ + special_indices_.size();
}

std::uint64_t StructureBlockList::byte_size() const {
    return (contents_->box.volume() - special_positions_) * kCommonEntry.size() +
           special_bytes_.size();
}

std::expected<void, std::string> StructureBlockList::write_to(GzipWriter& out) const {
    std::vector<std::uint8_t> slice;
    // Hand-overs happen only after a whole row, so a slice can grow past kSliceBytes.
    slice.reserve(kSliceBytes + kCommonEntry.size());
    std::expected<void, std::string> written;
    // The outcome is kept in written, which is what write_to finally returns.
    const auto hand_over = [&] {
        written = out.add(slice);
        slice.clear();
        return written.has_value();
    };
    std::size_t next = 0;  // the first entry with a block entity not yet added
    const auto at_special = [&](std::uint64_t index) {
        return next < special_indices_.size() && special_indices_[next] == index;
    };
    // All entries sharing this index are copied at once, from the end of the previous entry to the
    // end of the last one here.
    const auto append_specials = [&](std::uint64_t index) {
        const std::size_t start = next == 0 ? 0 : special_ends_[next - 1];
        while (at_special(index))
            ++next;
        const auto bytes = special_bytes_.begin();
        slice.insert(slice.end(), bytes + static_cast<std::ptrdiff_t>(start),
                     bytes + static_cast<std::ptrdiff_t>(special_ends_[next - 1]));
    };
    const Boundary& box = contents_->box;
    contents_->grid.visit([&](const auto& values) {
        // The entry is copied once; y and z are set per row, and x and the state per position.
        std::array<std::uint8_t, kCommonEntry.size()> entry = kCommonEntry;
        std::uint64_t index = 0;
        for (std::uint32_t y = 0; y < box.d_y; ++y) {
            put_int(entry.data() + kXAt + 4, static_cast<std::int32_t>(y));
            for (std::uint32_t z = 0; z < box.d_z; ++z) {
                put_int(entry.data() + kXAt + 8, static_cast<std::int32_t>(z));
                for (std::uint32_t x = 0; x < box.d_x; ++x, ++index) {
                    if (at_special(index)) {
                        append_specials(index);
                        continue;
                    }
                    put_int(entry.data() + kXAt, static_cast<std::int32_t>(x));
                    put_int(entry.data() + kStateAt,
                            states_[static_cast<std::size_t>(values[index])]);
                    slice.insert(slice.end(), entry.begin(), entry.end());
                }
                // Returning from the visitor ends the walk after a failed hand-over, with the
                // fault kept in written.
                if (slice.size() >= kSliceBytes && !hand_over()) return;
            }
        }
    });
    // A failed hand-over is returned as it is, and an empty slice means everything has already
    // been added.
    if (!written || slice.empty()) return written;
    hand_over();
    return written;
}

}  // namespace qubra
