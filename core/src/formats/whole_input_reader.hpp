#pragma once

#include <optional>
#include <string>

#include "decoded/decoded_blocks.hpp"
#include "formats/format_reader.hpp"

namespace qubra {

// A format reader that decodes its whole input at the first call and then hands out what it
// holds: readers of such formats only say how the input becomes blocks and a box.
class WholeInputReader : public FormatReader {
  protected:
    using FormatReader::FormatReader;

    struct Content {
        DecodedBlocks blocks;
        std::optional<Boundary> boundary;
    };
    virtual std::expected<Content, std::string> read_content() = 0;

    std::expected<void, std::string> prepare_contents() final { return ensure_decoded(); }

  private:
    ReadOutcome read_blocks(Batch& batch, std::size_t n) final;
    ReadOutcome read_coded_blocks(CodedBatch& batch, std::size_t n) final;
    BoundaryResult read_boundary() final;
    std::expected<BlockArrays, std::string> decode_arrays() final;
    std::expected<void, std::string> ensure_decoded();

    DecodedBlocks blocks_;
    std::optional<Boundary> boundary_;
    bool decoded_ = false;
};

}  // namespace qubra
