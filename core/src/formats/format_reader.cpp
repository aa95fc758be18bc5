/*
 * The base reader's public calls wrap each step a format implements. The first failure of a step
 * is stored in failure_, and every later call answers with that stored text instead of calling a
 * step again. metadata shares this stored failure only through its header step.
 */
#include "formats/format_reader.hpp"

#include "decoded/block_arrays.hpp"

namespace qubra {

ReadOutcome FormatReader::read(Batch& batch, std::size_t n) {
    // Once failed, read_blocks is never called again, so a reader never has to handle being called
    // after its own error.
    if (failure_) return ReadOutcome::error(*failure_);
    ReadOutcome outcome = read_blocks(batch, n);
    if (outcome.is_error()) failure_ = outcome.message();
    return outcome;
}

ReadOutcome FormatReader::read_coded(CodedBatch& batch, std::size_t n) {
    if (failure_) return ReadOutcome::error(*failure_);
    ReadOutcome outcome = read_coded_blocks(batch, n);
    if (outcome.is_error()) failure_ = outcome.message();
    return outcome;
}

// Formats that do not number their palette fall back to the base stream's own read_coded.
ReadOutcome FormatReader::read_coded_blocks(CodedBatch& batch, std::size_t n) {
    return SchematicInputStream::read_coded(batch, n);
}

BoundaryResult FormatReader::boundary() {
    if (failure_) return std::unexpected(*failure_);
    BoundaryResult result = read_boundary();
    if (!result) failure_ = result.error();
    return result;
}

std::expected<BlockArrays, std::string> FormatReader::take_arrays() {
    if (failure_) return std::unexpected(*failure_);
    auto arrays = decode_arrays();
    if (!arrays) failure_ = arrays.error();
    return arrays;
}

std::expected<SchematicMetadata, std::string> FormatReader::metadata() {
    if (failure_) return std::unexpected(*failure_);
    // A header failure is stored like a block read failure, because the first block read would
    // take the same step.
    if (auto prepared = prepare_contents(); !prepared) {
        failure_ = prepared.error();
        return std::unexpected(std::move(prepared.error()));
    }
    // A failure here is not stored: a refused metadata entry fails this call alone, and block
    // reading can still go on.
    return read_metadata();
}

std::expected<BlockArrays, std::string> FormatReader::decode_arrays() {
    // The whole reader is handed to BlockArrays::read_from, which gets the blocks from it.
    return BlockArrays::read_from(*this);
}

}  // namespace qubra
