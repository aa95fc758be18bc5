/*
 * Detects a schematic's format by giving each candidate reader its own cursor over one shared
 * buffered input and reading all of them in step. A candidate is dropped at its first end or
 * error. Meanwhile the blocks the others read wait in their pending batches. Once one candidate is
 * left, reads drain its pending blocks first and then go straight to it.
 */
#include "stream/any_reader.hpp"

#include <algorithm>
#include <iterator>

#include "stream/decoded_blocks.hpp"
#include "stream/formats.hpp"

namespace qubra {

std::unique_ptr<AnySchematicInputStream> AnySchematicInputStream::new_from_known(
    std::unique_ptr<ByteSource> source) {
    std::vector<Constructor> constructors;
    for (const Format& format : formats())
        constructors.emplace_back(format.open);
    return new_from(std::move(source), constructors);
}

std::unique_ptr<AnySchematicInputStream> AnySchematicInputStream::new_from(
    std::unique_ptr<ByteSource> source, const std::vector<Constructor>& constructors) {
    // Only a weak reference to the shared stream is kept, so its buffer lives as long as the
    // candidates' cursors.
    std::unique_ptr<AnySchematicInputStream> any(new AnySchematicInputStream);
    auto shared = std::make_shared<SharedStream>(std::move(source));
    for (const Constructor& constructor : constructors) {
        any->candidates_.push_back(
            {constructor(std::make_unique<VirtualReader>(SharedStream::fork(shared))), {}, 0});
    }
    any->shared_ = shared;
    return any;
}

std::size_t AnySchematicInputStream::buffered_bytes() const {
    const auto shared = shared_.lock();
    return shared ? shared->buffered_bytes() : 0;
}

ReadOutcome AnySchematicInputStream::read_decided(Batch& batch, std::size_t n) {
    Candidate& decided = candidates_.front();
    const std::size_t waiting = decided.pending.size() - decided.pending_begin;
    if (waiting == 0) return decided.stream->read(batch, n);
    // Blocks pending from detection come first: with 5 waiting, reads of 3 give 3 and then 2, and
    // the second read empties the batch and frees its storage.
    const std::size_t count = std::min(n, waiting);
    const auto first = decided.pending.begin() + static_cast<std::ptrdiff_t>(decided.pending_begin);
    std::move(first, first + static_cast<std::ptrdiff_t>(count), std::back_inserter(batch));
    decided.pending_begin += count;
    if (decided.pending_begin == decided.pending.size()) {
        decided.pending = {};
        decided.pending_begin = 0;
    }
    return ReadOutcome::count(count);
}

ReadOutcome AnySchematicInputStream::read(Batch& batch, std::size_t n) {
    if (candidates_.size() == 1) return read_decided(batch, n);
    if (candidates_.empty()) {
        return any_ended_ ? ReadOutcome::end() : ReadOutcome::error("No matching format found");
    }
    std::vector<bool> drop(candidates_.size(), false);
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
        Batch fresh;
        ReadOutcome outcome = candidates_[i].stream->read(fresh, n);
        if (outcome.is_count()) {
            std::move(fresh.begin(), fresh.end(), std::back_inserter(candidates_[i].pending));
        } else {
            drop[i] = true;
            // Remembers whether a candidate reached a clean end, so that when none is left the
            // stream reports end rather than no matching format.
            any_ended_ = any_ended_ || outcome.is_end();
        }
    }
    // Erasing from the back keeps the indices still to check aligned with drop.
    for (std::size_t i = candidates_.size(); i-- > 0;) {
        if (drop[i]) candidates_.erase(candidates_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (candidates_.size() == 1) return read_decided(batch, n);
    if (candidates_.empty()) {
        return any_ended_ ? ReadOutcome::end() : ReadOutcome::error("No matching format found");
    }
    // Still undecided, so no blocks are handed out, yet the call is neither end nor error.
    return ReadOutcome::count(0);
}

BoundaryResult AnySchematicInputStream::boundary() {
    if (candidates_.size() == 1) return candidates_.front().stream->boundary();
    // Candidates whose boundary fails are dropped; while several remain, no boundary is reported.
    std::erase_if(candidates_,
                  [](Candidate& candidate) { return !candidate.stream->boundary().has_value(); });
    if (candidates_.size() == 1) return candidates_.front().stream->boundary();
    return std::nullopt;
}

std::expected<BlockArrays, std::string> AnySchematicInputStream::take_arrays() {
    if (candidates_.size() > 1) static_cast<void>(boundary());
    // While blocks are pending, the arrays are built by reading through this stream, so that those
    // blocks come first.
    if (candidates_.size() == 1 && candidates_.front().pending.empty())
        return candidates_.front().stream->take_arrays();
    return BlockArrays::read_from(*this);
}

}  // namespace qubra
