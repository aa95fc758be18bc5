#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/axis_order.hpp"
#include "common/boundary_iterator.hpp"
#include "decoded/decoded_blocks.hpp"
#include "formats/format_reader.hpp"
#include "io/byte_reader.hpp"
#include "stream/state_numbering.hpp"

namespace qubra {

// Reads qubra's own block format: a header (magic, version, two corners, axis order) and
// then records that define palette states and fill the box with single blocks and runs.
// Records are decoded lazily, no further than the requested blocks need.
class QBRSchematicInputStream final : public FormatReader {
  public:
    static constexpr std::string_view kFormatKey = "QBR";

    explicit QBRSchematicInputStream(std::unique_ptr<ByteSource> source);

  private:
    ReadOutcome read_blocks(Batch& batch, std::size_t n) override;
    ReadOutcome read_coded_blocks(CodedBatch& batch, std::size_t n) override;
    class StateSink;
    class NumberSink;
    // Reads blocks into a sink that is told each run's palette entry, then its positions.
    template <typename Sink>
    ReadOutcome read_into(Sink& sink, std::size_t n);
    BoundaryResult read_boundary() override;
    std::expected<BlockArrays, std::string> decode_arrays() override;
    // The next byte; the end of the input is an error, worded as the byte reader words it.
    std::expected<std::uint8_t, std::string> read_u8();
    std::expected<std::int32_t, std::string> read_var_int();
    std::expected<std::int64_t, std::string> read_var_long();
    std::expected<std::string, std::string> read_string();
    std::expected<AxisOrder, std::string> read_axis_order();
    std::expected<void, std::string> read_header();
    std::expected<void, std::string> ensure_header();
    // Reads the code of the next record; nothing when the input has ended.
    std::expected<std::optional<std::int32_t>, std::string> read_code();
    // Handles records until a run is selected; false when the input has ended.
    std::expected<bool, std::string> next_run();
    // Adds the runs whose records lie whole in the buffered bytes to `builder` and `counts`
    // (positions by entry), up to the first record that next_run must read.
    void take_buffered_runs(DecodedBlocksBuilder& builder, std::vector<std::uint64_t>& counts);
    std::expected<void, std::string> define_state(std::int32_t code);
    // Consumes `count` positions of the current run; `positions` is this call's walk, made
    // on first use and kept while it stays in step with position_index_.
    template <typename Sink>
    std::expected<void, std::string> emit(Sink& sink, std::size_t count, std::size_t& appended,
                                          std::optional<BoundaryIterator>& positions);
    const BlockStateRef* palette_entry(std::int32_t id) const;

    ByteReader source_;
    // Entry i has the palette id 2 * (i + 1).
    std::vector<BlockStateRef> palette_;
    std::vector<std::uint8_t> entry_is_air_;  // 1 for each entry of palette_ that is air
    bool header_read_ = false;
    std::optional<Boundary> stored_boundary_;
    AxisOrder axis_order_ = AxisOrder::XYZ;
    std::uint64_t position_index_ = 0;
    std::int32_t current_id_ = 0;  // the current run's palette entry, counted from 1
    bool current_is_air_ = false;
    std::int64_t run_remaining_ = 0;
    PaletteNumbering numbering_;
};

}  // namespace qubra
