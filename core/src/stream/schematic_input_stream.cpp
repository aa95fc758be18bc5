/*
 * Gives the input stream its shared default behaviour, all built on the format's own read. Coded
 * reads number each state through a per-stream StateNumbering. Batch reads and whole-input reads
 * loop on read until it reports the end. The shared entity lists wrap fresh lists.
 */
#include "stream/schematic_input_stream.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "stream/state_numbering.hpp"

namespace qubra {

namespace {

// Reserving is an optimisation; a huge n must not make it allocate absurdly.
constexpr std::size_t kMaxReserve = 1 << 16;

// Turns a list result into a shared const list, passing an error message through unchanged.
template <typename T>
std::expected<SharedList<T>, std::string> shared(std::expected<std::vector<T>, std::string> list) {
    if (!list) return std::unexpected(std::move(list.error()));
    return std::make_shared<const std::vector<T>>(std::move(*list));
}

}  // namespace

struct SchematicInputStream::ReadCoding {
    Batch blocks;
    StateNumbering numbering;
};

SchematicInputStream::SchematicInputStream() = default;
SchematicInputStream::~SchematicInputStream() = default;

ReadOutcome SchematicInputStream::read_coded(CodedBatch& batch, std::size_t n) {
    // Created on the first coded read and kept afterwards, so a state keeps one number across
    // every later batch, and only states never seen before go into this batch's new_states.
    if (!read_coding_) read_coding_ = std::make_unique<ReadCoding>();
    Batch& blocks = read_coding_->blocks;
    // Only the scratch batch is cleared, so that only blocks from this call get numbered; the
    // caller's coded batch is appended to.
    blocks.clear();
    ReadOutcome outcome = read(blocks, n);
    for (const Block& block : blocks) {
        const std::uint32_t number = read_coding_->numbering.number_of(block.state, batch);
        batch.blocks.push_back({block.position, number});
    }
    return outcome;
}

NextBatch SchematicInputStream::read_next(std::size_t n) {
    Batch batch;
    // The reserve is capped, so n = 1,000,000 reserves only 65536 blocks.
    batch.reserve(std::min(n, kMaxReserve));
    ReadOutcome outcome = read(batch, n);
    if (outcome.is_error()) return std::unexpected(outcome.take_message());
    // A count of zero still returns an empty batch rather than the end.
    if (outcome.is_end()) return std::nullopt;
    return batch;
}

std::expected<void, std::string> SchematicInputStream::read_to_end(BlockStore& store) {
    Batch batch;
    while (true) {
        batch.clear();
        ReadOutcome outcome = read(batch, kWholeReadBatch);
        if (outcome.is_error()) return std::unexpected(outcome.take_message());
        if (outcome.is_end()) return {};
        // A failed insert ends the loop with its error, and batches inserted before it stay in the
        // store.
        if (auto inserted = store.insert(batch, 0, outcome.appended()); !inserted) return inserted;
    }
}

std::expected<Batch, std::string> SchematicInputStream::read_to_end_into_vec() {
    // Reading straight into the result is the same as moving each batch over, without the
    // moves; on an error the whole result is dropped anyway.
    Batch result;
    while (true) {
        ReadOutcome outcome = read(result, kWholeReadBatch);
        if (outcome.is_error()) return std::unexpected(outcome.take_message());
        if (outcome.is_end()) return result;
    }
}

std::expected<SharedList<BlockEntity>, std::string> SchematicInputStream::shared_block_entities() {
    return shared(block_entities());
}

std::expected<SharedList<Entity>, std::string> SchematicInputStream::shared_entities() {
    return shared(entities());
}

}  // namespace qubra
