#pragma once

#include <optional>
#include <string>

#include "stream/schematic_input_stream.hpp"

namespace qubra {

// The base of every format reader. Errors are final: the first failure of `read`, `boundary`
// or `take_arrays` is kept here, and every later call of any of them answers with the same
// text without touching the input again. Readers implement the steps below and never see a call
// after they failed. The detecting stream is not a format reader: once every candidate is ruled out
// it still answers `boundary` with no boundary.
class FormatReader : public SchematicInputStream {
  public:
    explicit FormatReader(std::string_view key) : key_(key) {}

    ReadOutcome read(Batch& batch, std::size_t n) final;
    ReadOutcome read_coded(CodedBatch& batch, std::size_t n) final;
    BoundaryResult boundary() final;
    std::expected<BlockArrays, std::string> take_arrays() final;
    std::optional<std::string_view> format_key() const final { return key_; }
    // Reads the header as the first block read would (its failure is theirs too), then asks
    // the reader; a metadata entry the reader refuses fails this call alone.
    std::expected<SchematicMetadata, std::string> metadata() final;

  protected:
    virtual ReadOutcome read_blocks(Batch& batch, std::size_t n) = 0;
    virtual BoundaryResult read_boundary() = 0;
    // Readers whose decoder numbers its palette say so here; the others are read by `read`.
    virtual ReadOutcome read_coded_blocks(CodedBatch& batch, std::size_t n);
    // Readers that hold their blocks decoded hand them over; the others are read to the end.
    virtual std::expected<BlockArrays, std::string> decode_arrays();
    // The step the first block read takes, for the calls that ask what the header kept.
    virtual std::expected<void, std::string> prepare_contents() { return {}; }
    // What the header kept beside the blocks; asked only after prepare_contents succeeded.
    virtual std::expected<SchematicMetadata, std::string> read_metadata() {
        return SchematicMetadata{};
    }

  private:
    std::string_view key_;
    std::optional<std::string> failure_;
};

}  // namespace qubra
