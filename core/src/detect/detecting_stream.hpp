#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "detect/shared_stream.hpp"
#include "formats/format.hpp"
#include "stream/schematic_input_stream.hpp"

namespace qubra {

// Detects the format. The first entry of an NBT document's root that marks one format rules
// out the others at once; otherwise every reader runs over the same input side by side, those
// that fail are dropped, and the stream forwards to the one that remains.
class AnySchematicInputStream final : public SchematicInputStream {
  public:
    // The candidates of `formats`, in its order (the format table's formats(), for all).
    static std::unique_ptr<AnySchematicInputStream> new_from(std::unique_ptr<ByteSource> source,
                                                             std::span<const Format> formats);

    ReadOutcome read(Batch& batch, std::size_t n) override;
    // Detects as `read` does, with coded reads of the candidates, so that the format found
    // numbers its own states. One stream is read either way, not both: once `read` has handed
    // out blocks, coded reads number the states from `read`.
    ReadOutcome read_coded(CodedBatch& batch, std::size_t n) override;
    BoundaryResult boundary() override;
    // Decides by the candidates' headers first, so that the format found hands its blocks
    // over whole instead of being read block by block.
    std::expected<BlockArrays, std::string> take_arrays() override;
    std::optional<std::string_view> format_key() const override;
    std::vector<std::string> failure_causes() const override;

    std::size_t candidates_left() const { return candidates_.size(); }
    // Bytes the shared buffer holds now; 0 once every cursor is gone.
    std::size_t buffered_bytes() const;

  private:
    struct Candidate {
        std::size_t index;  // in the formats, for the failure causes
        std::unique_ptr<SchematicInputStream> stream;
        Batch pending;
        CodedBatch coded_pending;       // of coded reads
        std::size_t pending_begin = 0;  // blocks before it were handed out already
    };

    AnySchematicInputStream() = default;
    bool decided() const { return candidates_.size() == 1 && !unproven_; }
    // Drops every candidate but the format the root marks, before any of them reads.
    void settle_by_marks();
    void drop(std::size_t position, std::string cause);
    // One read of every candidate by `read_one`, which keeps what it read as the candidate's
    // pending blocks; the candidates whose read ended or failed are dropped.
    template <typename ReadOne>
    void read_side_by_side(ReadOne read_one);
    // The end when a candidate ended, else no format matched.
    ReadOutcome no_candidate_left() const;
    ReadOutcome read_decided(Batch& batch, std::size_t n);
    ReadOutcome read_coded_decided(CodedBatch& batch, std::size_t n);

    std::vector<Format> formats_;
    std::vector<Candidate> candidates_;
    std::unique_ptr<ByteSource> mark_scan_;  // until the first operation
    // The one candidate left by the marks has not read yet: its failure still means that no
    // format matched, as when all candidates fail together.
    bool unproven_ = false;
    bool any_ended_ = false;
    bool coded_through_read_ = false;
    std::vector<std::optional<std::string>> causes_;  // per format
    std::optional<std::string> input_error_;
    std::weak_ptr<SharedStream> shared_;
};

}  // namespace qubra
