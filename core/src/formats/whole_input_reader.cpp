/*
 * Decodes a format's whole input once, through the subclass's read_content, and answers every
 * block, array and boundary request from what it stored. Each entry point calls ensure_decoded
 * first, so whichever request comes first triggers the decode. A failed decode leaves decoded_
 * false, so the next request tries read_content again.
 */
#include "formats/whole_input_reader.hpp"

#include "decoded/block_arrays.hpp"

namespace qubra {

std::expected<void, std::string> WholeInputReader::ensure_decoded() {
    if (decoded_) return {};
    auto decoded = read_content();
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    blocks_ = std::move(decoded->blocks);
    boundary_ = decoded->boundary;
    // The flag is set only after both fields are stored, so an error above leaves the reader
    // undecoded.
    decoded_ = true;
    return {};
}

ReadOutcome WholeInputReader::read_blocks(Batch& batch, std::size_t n) {
    if (auto decoded = ensure_decoded(); !decoded)
        return ReadOutcome::error(std::move(decoded.error()));
    return blocks_.read(batch, n);
}

ReadOutcome WholeInputReader::read_coded_blocks(CodedBatch& batch, std::size_t n) {
    if (auto decoded = ensure_decoded(); !decoded)
        return ReadOutcome::error(std::move(decoded.error()));
    return blocks_.read_coded(batch, n);
}

std::expected<BlockArrays, std::string> WholeInputReader::decode_arrays() {
    if (auto decoded = ensure_decoded(); !decoded) return std::unexpected(decoded.error());
    return blocks_.take_arrays();
}

BoundaryResult WholeInputReader::read_boundary() {
    if (auto decoded = ensure_decoded(); !decoded)
        return std::unexpected(std::move(decoded.error()));
    // The boundary may be empty if read_content gave none.
    return boundary_;
}

}  // namespace qubra
