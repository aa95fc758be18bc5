#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/axis_order.hpp"
#include "common/boundary.hpp"
#include "common/walk_cursor.hpp"
#include "decoded/var_int_layers.hpp"
#include "stream/palette_lookup.hpp"
#include "stream/schematic_input_stream.hpp"
#include "stream/state_numbering.hpp"

namespace qubra {

class BlockArrays;

// The decoded blocks of a box, as readers that decode their whole input hold them: palette
// numbers either for every position of the walk of the box in one axis order (dense), or for
// the non-empty positions alone (entries, for mostly empty boxes), or VarInt layers as Sponge
// files hold them until the first block is asked for. Hands the blocks out in walk order,
// leaving out air, or whole as arrays. A number the palette lacks fails where it is met, with
// kTempIdNotFound.
class DecodedBlocks {
  public:
    // A palette number with its index in the walk of the box.
    struct Entry {
        std::uint32_t index;  // boxes have at most 2^32 positions
        std::int32_t id;
    };
    // Dense storage marks positions without a block with this number.
    static constexpr std::int32_t kEmpty = -1;
    // When the end is reported: by the first call that finds no further block, or only by a
    // call that starts where the walk has ended (a call that walks the last empty positions
    // reports 0 blocks first).
    enum class EndReport : std::uint8_t { WhenNoBlockLeft, AfterTheLastPosition };

    DecodedBlocks() = default;
    // `ids` holds one number per position of the walk (kEmpty or air for no block); a short
    // list leaves the positions past its end empty.
    static DecodedBlocks dense(const Boundary& box, AxisOrder order, PaletteLookup palette,
                               std::vector<std::int32_t> ids,
                               EndReport end_report = EndReport::WhenNoBlockLeft);
    // Entries in any order; of several entries for one position the last one counts.
    static DecodedBlocks sparse(const Boundary& box, AxisOrder order, PaletteLookup palette,
                                std::vector<Entry> entries,
                                EndReport end_report = EndReport::WhenNoBlockLeft);
    // Blocks handed out in XYZ order; arrays decode the layers without that step.
    static DecodedBlocks layers(PaletteLookup palette, VarIntLayers layers);

    // How many positions a palette number holds.
    using Count = std::pair<std::int32_t, std::uint64_t>;
    // Dense numbers as their decoder counted them (by number, ascending; air may be left
    // out): the export takes these instead of counting the grid again, while no block has
    // been handed out.
    void set_counts(std::vector<Count> counts) { counts_ = std::move(counts); }

    const Boundary& box() const { return box_; }
    AxisOrder order() const { return order_; }

    // Appends at most n of the remaining blocks; air is never handed out.
    ReadOutcome read(Batch& batch, std::size_t n);
    // The same, with states as numbers (see CodedBatch).
    ReadOutcome read_coded(CodedBatch& batch, std::size_t n);
    // The remaining blocks as arrays; afterwards nothing remains.
    std::expected<BlockArrays, std::string> take_arrays();

  private:
    friend class BlockArrays;
    enum class Storage : std::uint8_t { Dense, Entries, Layers };

    enum class Resolution : std::uint8_t { Missing, Air, Block };
    class StateSink;
    class NumberSink;
    template <typename Sink>
    ReadOutcome read_into(Sink& sink, std::size_t n);
    template <typename Sink>
    ReadOutcome read_dense(Sink& sink, std::size_t n);
    template <typename Sink>
    ReadOutcome read_entries(Sink& sink, std::size_t n);
    // Layers become one number per position in XYZ order when at least a quarter of the box
    // holds blocks, else entries for the blocks alone.
    void place_layers();
    // A copy of layers, placed as reads place them.
    DecodedBlocks placed_copy() const;

    Boundary box_;
    AxisOrder order_ = AxisOrder::XYZ;
    PaletteLookup palette_;
    Storage storage_ = Storage::Entries;
    std::vector<std::int32_t> ids_;
    VarIntLayers layers_;
    std::vector<Entry> entries_;
    std::optional<std::vector<Count>> counts_;
    std::size_t next_entry_ = 0;
    std::uint64_t position_index_ = 0;  // the walk's next position
    EndReport end_report_ = EndReport::WhenNoBlockLeft;
    WalkCursor cursor_;
    PaletteNumbering numbering_;
    std::vector<std::uint8_t> may_hold_;  // by palette number + 1, for dense reads
};

// Gathers runs of one palette number along the walk of a box, in walk order: one number per
// position for boxes of up to 2^24 positions, and for larger ones entries while at most half
// of the positions hold blocks, one number per position from then on.
class DecodedBlocksBuilder {
  public:
    explicit DecodedBlocksBuilder(std::uint64_t volume);
    // `count` positions from walk index `index` on hold `id`; runs come in walk order.
    void add_run(std::uint64_t index, std::uint64_t count, std::int32_t id) {
        if (dense_) {
            std::fill_n(ids_.data() + index, count, id);
            return;
        }
        add_sparse_run(index, count, id);
    }
    DecodedBlocks finish(const Boundary& box, AxisOrder order, PaletteLookup palette) &&;

  private:
    void add_sparse_run(std::uint64_t index, std::uint64_t count, std::int32_t id);

    std::uint64_t volume_;
    std::vector<DecodedBlocks::Entry> entries_;
    std::vector<std::int32_t> ids_;
    bool dense_ = false;
};

}  // namespace qubra
