/*
 * Runs format detection as a stream: every candidate format reads through its own cursor over one
 * SharedStream, fed from a RecordedInput so that the raw bytes can be replayed once. The first
 * operation calls settle_by_marks, which scans the root for a marking entry; a marked format then
 * reads alone on trial while the others wait, and accept_marked or reject_marked ends the trial.
 * Without a trial, read, read_coded and boundary run every candidate side by side, keeping their
 * blocks as pending and dropping those that fail, until one is left. The decided candidate first
 * hands out its pending blocks and after that is forwarded to directly.
 */
#include "detect/detecting_stream.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "decoded/block_arrays.hpp"
#include "detect/root_marks.hpp"

namespace qubra {

namespace {
// Every failure reported to callers carries this text; the reasons for each format are kept in
// causes_ for failure_causes.
constexpr const char* kNoMatch = "No matching format found";
}

std::unique_ptr<AnySchematicInputStream> AnySchematicInputStream::new_from(
    std::unique_ptr<ByteSource> source, std::span<const Format> formats, Pipeline pipeline) {
    // The default constructor is private, so make_unique cannot reach it here.
    std::unique_ptr<AnySchematicInputStream> any(new AnySchematicInputStream);
    any->formats_.assign(formats.begin(), formats.end());
    // One optional cause per format, indexed like formats_ and not like candidates_, whose
    // positions shift as candidates are dropped.
    any->causes_.resize(formats.size());
    any->pipeline_ = pipeline;
    // Recording of the raw bytes starts here, so a rejected trial can replay them to the waiting
    // formats.
    any->input_ = std::make_shared<RecordedInput>(std::move(source));
    std::vector<std::size_t> indices(formats.size());
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = i;
    // Every format starts as a candidate, in the order given.
    any->open_candidates(any->input_->reader(), indices);
    // Both mark scanners are forked before any candidate reads, so they also start at the first
    // byte of the pipeline's output; the stream stays alive through the cursors, because shared_
    // is only weak.
    const auto shared = any->shared_.lock();
    any->mark_scan_ = std::make_unique<VirtualReader>(SharedStream::fork(shared));
    any->little_endian_mark_scan_ = std::make_unique<VirtualReader>(SharedStream::fork(shared));
    return any;
}

void AnySchematicInputStream::open_candidates(std::unique_ptr<ByteSource> input,
                                              std::span<const std::size_t> indices) {
    // The pipeline sits between the recorded raw bytes and the shared buffer, so a replay runs the
    // same bytes through it again.
    auto shared =
        std::make_shared<SharedStream>(pipeline_ ? pipeline_(std::move(input)) : std::move(input));
    // Each format gets its own cursor, starting at the first byte of the new shared stream.
    for (const std::size_t index : indices) {
        candidates_.push_back(
            {index,
             formats_[index].open(std::make_unique<VirtualReader>(SharedStream::fork(shared))),
             {},
             {},
             0});
    }
    // Held weakly: once every cursor is gone, the stream and its buffer are freed, which
    // buffered_bytes reports as 0.
    shared_ = shared;
}

std::size_t AnySchematicInputStream::buffered_bytes() const {
    const auto shared = shared_.lock();
    return shared ? shared->buffered_bytes() : 0;
}

void AnySchematicInputStream::drop(std::size_t position, std::string cause) {
    // Before the candidate goes: its cursor may be the last to hold the shared stream.
    if (const auto shared = shared_.lock(); shared && shared->source_error() && !input_error_)
        input_error_ = shared->source_error();
    // The cause is stored by format index; the erase shifts later positions, so callers that drop
    // several candidates go from the back.
    causes_[candidates_[position].index] = std::move(cause);
    candidates_.erase(candidates_.begin() + static_cast<std::ptrdiff_t>(position));
}

void AnySchematicInputStream::settle_by_marks() {
    // mark_scan_ is moved out below, so the scan runs on the first operation only and every later
    // call returns here.
    if (!mark_scan_) return;
    // A document read in the wrong byte order soon fails, or gives names that mark nothing.
    auto marked = find_marked_format(std::move(mark_scan_), formats_, Encoding::BigEndianNbt);
    // The little-endian scan runs only when the big-endian one finds nothing, so a big-endian mark
    // wins when both would match.
    if (!marked) {
        marked = find_marked_format(std::move(little_endian_mark_scan_), formats_,
                                    Encoding::LittleEndianNbt);
    }
    // Destroying the unused scanner releases its cursor, letting the shared buffer shrink.
    little_endian_mark_scan_.reset();
    // With one candidate a trial decides nothing, and without a mark nothing will be replayed, so
    // recording stops and the record is freed.
    if (!marked || candidates_.size() < 2) {
        input_->forget();
        return;
    }
    mark_ = marked->entry;
    // The others' cursors go too, so that the marked format reads the input straight through.
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
        // Pushed in candidate order, which is the formats' order, so the reopened candidates keep
        // that order.
        if (candidates_[i].index != marked->index) waiting_.push_back(candidates_[i].index);
    }
    std::erase_if(candidates_,
                  [&](const Candidate& candidate) { return candidate.index != marked->index; });
}

void AnySchematicInputStream::accept_marked() {
    // candidates_ holds only the marked format here; each waiting format keeps this sentence as
    // its cause.
    const std::string cause = "the root's '" + mark_ + "' entry marks a " +
                              std::string(formats_[candidates_.front().index].key) + " file";
    for (const std::size_t index : waiting_)
        causes_[index] = cause;
    // Clearing waiting_ ends the trial, so decided() holds from now on.
    waiting_.clear();
    input_->forget();
}

void AnySchematicInputStream::reject_marked(std::optional<std::string> failure) {
    // A marked format that ended without an error counts as an end, so no_candidate_left may later
    // report an end rather than a failure.
    any_ended_ = any_ended_ || !failure;
    drop(0, failure.value_or("ended"));
    // The marked reader's cursor is gone with it, and with it the first reading.
    open_candidates(input_->replay(), std::exchange(waiting_, {}));
}

std::string AnySchematicInputStream::fail_decided(std::string cause) {
    // Drops the sole candidate, leaving candidates_ empty.
    drop(0, std::move(cause));
    // Blocks may have been handed out: an input another format read as empty no longer ends.
    any_ended_ = false;
    return kNoMatch;
}

bool AnySchematicInputStream::judge_marked(ReadOutcome& outcome) {
    // Only a count that appended blocks wins; a count of 0 leaves the trial running, so the caller
    // reads again.
    if (outcome.is_count() && outcome.appended() > 0) {
        accept_marked();
        return true;
    }
    // An end rejects without a message, an error rejects with its message.
    if (!outcome.is_count())
        reject_marked(outcome.is_end() ? std::nullopt : std::optional(outcome.take_message()));
    return false;
}

ReadOutcome AnySchematicInputStream::read_decided(Batch& batch, std::size_t n) {
    Candidate& decided = candidates_.front();
    // Blocks gathered while reading side by side and not handed out yet.
    const std::size_t waiting = decided.pending.size() - decided.pending_begin;
    // Once pending is drained the candidate is read directly, and its error ends detection as a
    // whole.
    if (waiting == 0) {
        ReadOutcome outcome = decided.stream->read(batch, n);
        if (!outcome.is_error()) return outcome;
        return ReadOutcome::error(fail_decided(outcome.take_message()));
    }
    // E.g. 10 pending and n 4: 4 go out and pending_begin becomes 4; then n 8 gives min(8, 6) = 6,
    // pending_begin reaches 10 and pending is reset.
    const std::size_t count = std::min(n, waiting);
    const auto first = decided.pending.begin() + static_cast<std::ptrdiff_t>(decided.pending_begin);
    std::move(first, first + static_cast<std::ptrdiff_t>(count), std::back_inserter(batch));
    decided.pending_begin += count;
    // Resetting frees the memory, and the next call reads the stream directly.
    if (decided.pending_begin == decided.pending.size()) {
        decided.pending = {};
        decided.pending_begin = 0;
    }
    return ReadOutcome::count(count);
}

ReadOutcome AnySchematicInputStream::no_candidate_left() const {
    // any_ended_ keeps an input that some format saw end cleanly from reading as a failure.
    return any_ended_ ? ReadOutcome::end() : ReadOutcome::error(kNoMatch);
}

template <typename ReadOne>
void AnySchematicInputStream::read_side_by_side(ReadOne read_one) {
    // Failures are collected first and dropped afterwards, because drop erases and would shift the
    // positions still being visited.
    std::vector<std::optional<std::string>> failures(candidates_.size());
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
        ReadOutcome outcome = read_one(candidates_[i]);
        // A count, even of 0, keeps the candidate.
        if (outcome.is_count()) continue;
        any_ended_ = any_ended_ || outcome.is_end();
        failures[i] = outcome.is_end() ? "ended" : outcome.take_message();
    }
    // Dropping from the back keeps the positions of earlier failures valid.
    for (std::size_t i = candidates_.size(); i-- > 0;) {
        if (failures[i]) drop(i, std::move(*failures[i]));
    }
}

ReadOutcome AnySchematicInputStream::read(Batch& batch, std::size_t n) {
    settle_by_marks();
    if (on_trial()) {
        Batch fresh;
        // A fresh batch, so nothing reaches the caller unless the marked format wins.
        ReadOutcome outcome = candidates_.front().stream->read(fresh, n);
        if (judge_marked(outcome)) {
            std::ranges::move(fresh, std::back_inserter(batch));
            return outcome;
        }
        // Still on trial means a count of 0; after a rejection the reopened formats take over
        // below.
        if (on_trial()) return outcome;
    }
    if (decided()) return read_decided(batch, n);
    if (candidates_.empty()) return no_candidate_left();
    // Each candidate keeps its blocks as pending; nothing reaches the caller until one candidate
    // remains.
    read_side_by_side([n](Candidate& candidate) {
        Batch fresh;
        ReadOutcome outcome = candidate.stream->read(fresh, n);
        if (outcome.is_count())
            std::move(fresh.begin(), fresh.end(), std::back_inserter(candidate.pending));
        return outcome;
    });
    // The last survivor hands out its pending blocks in the same call.
    if (candidates_.size() == 1) return read_decided(batch, n);
    if (candidates_.empty()) return no_candidate_left();
    // Several candidates still read the input: a count of 0 with nothing appended, so the caller
    // reads again.
    return ReadOutcome::count(0);
}

ReadOutcome AnySchematicInputStream::read_coded(CodedBatch& batch, std::size_t n) {
    settle_by_marks();
    // Blocks pending from plain reads mean read has run side by side; coded reads then take the
    // base class path for the rest of the stream, held by coded_through_read_ even after pending
    // drains.
    const bool read_plainly = std::ranges::any_of(
        candidates_, [](const Candidate& candidate) { return !candidate.pending.empty(); });
    if (coded_through_read_ || read_plainly) {
        // A stream's numbers must not change source midway.
        coded_through_read_ = true;
        return SchematicInputStream::read_coded(batch, n);
    }
    if (on_trial()) {
        CodedBatch fresh;
        ReadOutcome outcome = candidates_.front().stream->read_coded(fresh, n);
        if (judge_marked(outcome)) {
            // New states go before the blocks, as read_coded_decided orders them too.
            batch.new_states.insert(batch.new_states.end(), fresh.new_states.begin(),
                                    fresh.new_states.end());
            batch.blocks.insert(batch.blocks.end(), fresh.blocks.begin(), fresh.blocks.end());
            return outcome;
        }
        if (on_trial()) return outcome;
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
    if (waiting == 0) {
        ReadOutcome outcome = decided.stream->read_coded(batch, n);
        if (!outcome.is_error()) return outcome;
        return ReadOutcome::error(fail_decided(outcome.take_message()));
    }
    // The states come before the blocks that use them.
    batch.new_states.insert(batch.new_states.end(), pending.new_states.begin(),
                            pending.new_states.end());
    // Cleared after the first slice, so each state goes out once, together with the earliest
    // blocks that may use it.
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
    if (on_trial()) {
        auto result = candidates_.front().stream->boundary();
        // An empty box holds no blocks: as a read that ends at once.
        if (result && !(*result && (*result)->volume() == 0)) {
            // A result without a box also wins; only an error or a box of volume 0 rejects.
            accept_marked();
            return result;
        }
        // A zero-volume box rejects like an end, without a message.
        reject_marked(result ? std::nullopt : std::optional(std::move(result.error())));
    }
    // After a rejection this also covers a single waiting format reopened alone.
    if (decided()) {
        auto result = candidates_.front().stream->boundary();
        if (result) return result;
        // A failing decided format empties candidates_, and no box is returned.
        fail_decided(std::move(result.error()));
        return std::nullopt;
    }
    // Every candidate is asked for its box; those that fail are dropped from the back, as in
    // read_side_by_side.
    std::vector<std::optional<std::string>> failures(candidates_.size());
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
        auto result = candidates_[i].stream->boundary();
        if (!result) failures[i] = std::move(result.error());
    }
    for (std::size_t i = candidates_.size(); i-- > 0;) {
        if (failures[i]) drop(i, std::move(*failures[i]));
    }
    // With one left, the recursive call takes the decided branch and returns that format's box.
    if (candidates_.size() == 1) return boundary();
    // Several candidates still pass, or none is left: no box yet.
    return std::nullopt;
}

std::expected<BlockArrays, std::string> AnySchematicInputStream::take_arrays() {
    settle_by_marks();
    if (on_trial()) {
        auto arrays = candidates_.front().stream->take_arrays();
        // Zero blocks rejects just as an empty read does.
        if (arrays && arrays->count() > 0) {
            accept_marked();
            return arrays;
        }
        reject_marked(arrays ? std::nullopt : std::optional(std::move(arrays.error())));
    }
    // Asking for boxes may narrow the candidates to one.
    if (!decided()) static_cast<void>(boundary());
    // Undecided, or holding blocks the candidate already read, the arrays are built by reading
    // this stream itself.
    if (!decided() || !candidates_.front().pending.empty()) return BlockArrays::read_from(*this);
    auto arrays = candidates_.front().stream->take_arrays();
    if (!arrays) return std::unexpected(fail_decided(std::move(arrays.error())));
    return arrays;
}

template <typename Ask>
auto AnySchematicInputStream::ask_decided(Ask ask) {
    if (!decided()) static_cast<void>(boundary());
    using Result = decltype(ask(*candidates_.front().stream));
    if (!decided()) return Result(std::unexpect, kNoMatch);
    return ask(*candidates_.front().stream);
}

std::expected<SchematicMetadata, std::string> AnySchematicInputStream::metadata() {
    return ask_decided([](SchematicInputStream& stream) { return stream.metadata(); });
}

std::expected<std::vector<BlockEntity>, std::string> AnySchematicInputStream::block_entities() {
    return ask_decided([](SchematicInputStream& stream) { return stream.block_entities(); });
}

std::expected<std::vector<Entity>, std::string> AnySchematicInputStream::entities() {
    return ask_decided([](SchematicInputStream& stream) { return stream.entities(); });
}

std::expected<SharedList<BlockEntity>, std::string>
AnySchematicInputStream::shared_block_entities() {
    return ask_decided([](SchematicInputStream& stream) { return stream.shared_block_entities(); });
}

std::expected<SharedList<Entity>, std::string> AnySchematicInputStream::shared_entities() {
    return ask_decided([](SchematicInputStream& stream) { return stream.shared_entities(); });
}

std::expected<Biomes, std::string> AnySchematicInputStream::biomes() {
    return ask_decided([](SchematicInputStream& stream) { return stream.biomes(); });
}

std::expected<std::vector<StoredState>, std::string> AnySchematicInputStream::stored_states() {
    return ask_decided([](SchematicInputStream& stream) { return stream.stored_states(); });
}

std::expected<VariantPalettes, std::string> AnySchematicInputStream::variant_palettes() {
    return ask_decided([](SchematicInputStream& stream) { return stream.variant_palettes(); });
}

std::expected<std::optional<BlockArrays>, std::string>
AnySchematicInputStream::take_second_layer_arrays() {
    return ask_decided(
        [](SchematicInputStream& stream) { return stream.take_second_layer_arrays(); });
}

std::optional<std::string_view> AnySchematicInputStream::format_key() const {
    // Unknown while several candidates remain or a trial runs.
    if (!decided()) return std::nullopt;
    return candidates_.front().stream->format_key();
}

std::vector<std::string> AnySchematicInputStream::failure_causes() const {
    // Causes are reported only once detection has failed outright.
    if (!candidates_.empty()) return {};
    std::vector<std::string> causes;
    if (input_error_) causes.push_back("input: " + *input_error_);
    // Entries follow the formats' order as "key: cause"; formats that were never dropped have no
    // cause and are skipped.
    for (std::size_t i = 0; i < formats_.size(); ++i) {
        // A format that only met the input's failure has nothing to add to it.
        if (!causes_[i] || (input_error_ && causes_[i]->contains(*input_error_))) continue;
        causes.push_back(std::string(formats_[i].key) + ": " + *causes_[i]);
    }
    return causes;
}

}  // namespace qubra
