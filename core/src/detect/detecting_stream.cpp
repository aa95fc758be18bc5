#include "detect/detecting_stream.hpp"

#include <algorithm>
#include <iterator>

#include "decoded/block_arrays.hpp"
#include "detect/root_marks.hpp"

namespace qubra {

namespace {
constexpr const char* kNoMatch = "No matching format found";
}

std::unique_ptr<AnySchematicInputStream> AnySchematicInputStream::new_from(
    std::unique_ptr<ByteSource> source, std::span<const Format> formats) {
    std::unique_ptr<AnySchematicInputStream> any(new AnySchematicInputStream);
    auto shared = std::make_shared<SharedStream>(std::move(source));
    any->formats_.assign(formats.begin(), formats.end());
    any->causes_.resize(formats.size());
    any->mark_scan_ = std::make_unique<VirtualReader>(SharedStream::fork(shared));
    for (std::size_t i = 0; i < formats.size(); ++i) {
        any->candidates_.push_back(
            {i,
             formats[i].open(std::make_unique<VirtualReader>(SharedStream::fork(shared))),
             {},
             {},
             0});
    }
    any->shared_ = shared;
    return any;
}

std::size_t AnySchematicInputStream::buffered_bytes() const {
    const auto shared = shared_.lock();
    return shared ? shared->buffered_bytes() : 0;
}

void AnySchematicInputStream::drop(std::size_t position, std::string cause) {
    causes_[candidates_[position].index] = std::move(cause);
    candidates_.erase(candidates_.begin() + static_cast<std::ptrdiff_t>(position));
    if (const auto shared = shared_.lock(); shared && shared->source_error() && !input_error_)
        input_error_ = shared->source_error();
}

void AnySchematicInputStream::settle_by_marks() {
    if (!mark_scan_) return;
    const auto marked = find_marked_format(std::move(mark_scan_), formats_);
    if (!marked || candidates_.size() < 2) return;
    const Format& format = formats_[marked->index];
    for (std::size_t i = candidates_.size(); i-- > 0;) {
        if (candidates_[i].index == marked->index) continue;
        drop(i, "the root's '" + marked->entry + "' entry marks a " + std::string(format.key) +
                    " file");
    }
    unproven_ = candidates_.size() == 1;
}

ReadOutcome AnySchematicInputStream::read_decided(Batch& batch, std::size_t n) {
    Candidate& decided = candidates_.front();
    const std::size_t waiting = decided.pending.size() - decided.pending_begin;
    if (waiting == 0) return decided.stream->read(batch, n);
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

ReadOutcome AnySchematicInputStream::no_candidate_left() const {
    return any_ended_ ? ReadOutcome::end() : ReadOutcome::error(kNoMatch);
}

template <typename ReadOne>
void AnySchematicInputStream::read_side_by_side(ReadOne read_one) {
    std::vector<std::optional<std::string>> failures(candidates_.size());
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
        ReadOutcome outcome = read_one(candidates_[i]);
        if (outcome.is_count()) continue;
        any_ended_ = any_ended_ || outcome.is_end();
        failures[i] = outcome.is_end() ? "ended" : outcome.take_message();
    }
    for (std::size_t i = candidates_.size(); i-- > 0;) {
        if (failures[i]) drop(i, std::move(*failures[i]));
    }
    unproven_ = false;
}

ReadOutcome AnySchematicInputStream::read(Batch& batch, std::size_t n) {
    settle_by_marks();
    if (decided()) return read_decided(batch, n);
    if (candidates_.empty()) return no_candidate_left();
    read_side_by_side([n](Candidate& candidate) {
        Batch fresh;
        ReadOutcome outcome = candidate.stream->read(fresh, n);
        if (outcome.is_count())
            std::move(fresh.begin(), fresh.end(), std::back_inserter(candidate.pending));
        return outcome;
    });
    if (candidates_.size() == 1) return read_decided(batch, n);
    if (candidates_.empty()) return no_candidate_left();
    return ReadOutcome::count(0);
}

ReadOutcome AnySchematicInputStream::read_coded(CodedBatch& batch, std::size_t n) {
    settle_by_marks();
    const bool read_plainly = std::ranges::any_of(
        candidates_, [](const Candidate& candidate) { return !candidate.pending.empty(); });
    if (coded_through_read_ || read_plainly) {
        // A stream's numbers must not change source midway.
        coded_through_read_ = true;
        return SchematicInputStream::read_coded(batch, n);
    }
    if (decided()) return read_coded_decided(batch, n);
    if (candidates_.empty()) return no_candidate_left();
    // As in `read`, each candidate numbering its own states.
    read_side_by_side([n](Candidate& candidate) {
        CodedBatch fresh;
        ReadOutcome outcome = candidate.stream->read_coded(fresh, n);
        if (outcome.is_count()) {
            CodedBatch& pending = candidate.coded_pending;
            pending.blocks.insert(pending.blocks.end(), fresh.blocks.begin(), fresh.blocks.end());
            pending.new_states.insert(pending.new_states.end(), fresh.new_states.begin(),
                                      fresh.new_states.end());
        }
        return outcome;
    });
    if (candidates_.size() == 1) return read_coded_decided(batch, n);
    if (candidates_.empty()) return no_candidate_left();
    return ReadOutcome::count(0);
}

ReadOutcome AnySchematicInputStream::read_coded_decided(CodedBatch& batch, std::size_t n) {
    Candidate& decided = candidates_.front();
    CodedBatch& pending = decided.coded_pending;
    const std::size_t waiting = pending.blocks.size() - decided.pending_begin;
    if (waiting == 0) return decided.stream->read_coded(batch, n);
    // The states come before the blocks that use them.
    batch.new_states.insert(batch.new_states.end(), pending.new_states.begin(),
                            pending.new_states.end());
    pending.new_states.clear();
    const std::size_t count = std::min(n, waiting);
    const auto first = pending.blocks.begin() + static_cast<std::ptrdiff_t>(decided.pending_begin);
    batch.blocks.insert(batch.blocks.end(), first, first + static_cast<std::ptrdiff_t>(count));
    decided.pending_begin += count;
    if (decided.pending_begin == pending.blocks.size()) {
        pending = {};
        decided.pending_begin = 0;
    }
    return ReadOutcome::count(count);
}

BoundaryResult AnySchematicInputStream::boundary() {
    settle_by_marks();
    if (decided()) return candidates_.front().stream->boundary();
    std::vector<std::optional<std::string>> failures(candidates_.size());
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
        auto result = candidates_[i].stream->boundary();
        if (!result) failures[i] = std::move(result.error());
    }
    for (std::size_t i = candidates_.size(); i-- > 0;) {
        if (failures[i]) drop(i, std::move(*failures[i]));
    }
    unproven_ = false;
    if (candidates_.size() == 1) return candidates_.front().stream->boundary();
    return std::nullopt;
}

std::expected<BlockArrays, std::string> AnySchematicInputStream::take_arrays() {
    settle_by_marks();
    if (!decided()) static_cast<void>(boundary());
    if (candidates_.size() == 1 && candidates_.front().pending.empty())
        return candidates_.front().stream->take_arrays();
    return BlockArrays::read_from(*this);
}

std::optional<std::string_view> AnySchematicInputStream::format_key() const {
    if (!decided()) return std::nullopt;
    return candidates_.front().stream->format_key();
}

std::vector<std::string> AnySchematicInputStream::failure_causes() const {
    if (!candidates_.empty()) return {};
    std::vector<std::string> causes;
    if (input_error_) causes.push_back("input: " + *input_error_);
    for (std::size_t i = 0; i < formats_.size(); ++i) {
        if (causes_[i]) causes.push_back(std::string(formats_[i].key) + ": " + *causes_[i]);
    }
    return causes;
}

}  // namespace qubra
