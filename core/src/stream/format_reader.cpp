/*
 * Remembers a format reader's first error from read_blocks or read_boundary in failure_; every
 * later read or boundary call returns that same message without asking the format again.
 */
#include "stream/format_reader.hpp"

namespace qubra {

ReadOutcome FormatReader::read(Batch& batch, std::size_t n) {
    if (failure_) return ReadOutcome::error(*failure_);
    ReadOutcome outcome = read_blocks(batch, n);
    if (outcome.is_error()) failure_ = outcome.message();
    return outcome;
}

BoundaryResult FormatReader::boundary() {
    if (failure_) return std::unexpected(*failure_);
    BoundaryResult result = read_boundary();
    if (!result) failure_ = result.error();
    return result;
}

}  // namespace qubra
