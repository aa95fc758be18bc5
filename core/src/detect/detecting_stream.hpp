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

// Detects the format. The first entry of an NBT document's root that marks one format lets
// that format read alone first; it wins once it shows blocks (or a box that can hold them), and
// when it fails or holds nothing the other readers get their turn, as if there were no mark.
// Without a mark every reader runs over the same input side by side, those that fail are
// dropped, and the stream forwards to the one that remains. Any failure, also of the format
// found, reads "No matching format found", its causes kept for `failure_causes`.
class AnySchematicInputStream final : public SchematicInputStream {
  public:
    using Pipeline = std::unique_ptr<ByteSource> (*)(std::unique_ptr<ByteSource>);
    // The candidates of `formats`, in its order (the format table's formats(), for all). The
    // formats read `pipeline(source)`; a second reading after a marked format failed replays
    // the source's bytes, so only what reaches the pipeline is kept meanwhile.
    static std::unique_ptr<AnySchematicInputStream> new_from(std::unique_ptr<ByteSource> source,
                                                             std::span<const Format> formats,
                                                             Pipeline pipeline = nullptr);

    ReadOutcome read(Batch& batch, std::size_t n) override;
    // Detects as `read` does, with coded reads of the candidates, so that the format found
    // numbers its own states. One stream is read either way, not both: once `read` has handed
    // out blocks, coded reads number the states from `read`.
    ReadOutcome read_coded(CodedBatch& batch, std::size_t n) override;
    BoundaryResult boundary() override;
    // Decides by the candidates' headers first, so that the format found hands its blocks
    // over whole instead of being read block by block.
    std::expected<BlockArrays, std::string> take_arrays() override;
    // The format found answers these; detection decides first, by the box as `boundary`
    // does. Without a format found they fail as "No matching format found".
    std::expected<SchematicMetadata, std::string> metadata() override;
    std::expected<std::vector<BlockEntity>, std::string> block_entities() override;
    std::expected<std::vector<Entity>, std::string> entities() override;
    std::expected<SharedList<BlockEntity>, std::string> shared_block_entities() override;
    std::expected<SharedList<Entity>, std::string> shared_entities() override;
    std::expected<Biomes, std::string> biomes() override;
    std::expected<std::vector<StoredState>, std::string> stored_states() override;
    std::expected<VariantPalettes, std::string> variant_palettes() override;
    std::expected<std::optional<BlockArrays>, std::string> take_second_layer_arrays() override;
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
    bool decided() const { return candidates_.size() == 1 && !on_trial(); }
    // The format the root marks reads alone; the others wait for its answer.
    bool on_trial() const { return !waiting_.empty(); }
    void open_candidates(std::unique_ptr<ByteSource> input, std::span<const std::size_t> indices);
    // Sets aside every candidate but the format the root marks, before any of them reads.
    void settle_by_marks();
    // The marked format has shown it reads the input: the others are dropped unread.
    void accept_marked();
    // The marked format failed (or, without a failure, holds nothing): the others read the
    // input from its first byte.
    void reject_marked(std::optional<std::string> failure);
    void drop(std::size_t position, std::string cause);
    // The format found failed: detection found nothing after all.
    std::string fail_decided(std::string cause);
    // Takes the marked format's answer to a read: true when it showed blocks, and so won.
    bool judge_marked(ReadOutcome& outcome);
    // One read of every candidate by `read_one`, which keeps what it read as the candidate's
    // pending blocks; the candidates whose read ended or failed are dropped.
    template <typename ReadOne>
    void read_side_by_side(ReadOne read_one);
    // The end when a candidate ended, else no format matched.
    ReadOutcome no_candidate_left() const;
    ReadOutcome read_decided(Batch& batch, std::size_t n);
    ReadOutcome read_coded_decided(CodedBatch& batch, std::size_t n);
    // `ask` of the format found, once detection has decided by the box.
    template <typename Ask>
    auto ask_decided(Ask ask);

    std::vector<Format> formats_;
    Pipeline pipeline_ = nullptr;
    std::shared_ptr<RecordedInput> input_;
    std::vector<Candidate> candidates_;
    std::unique_ptr<ByteSource> mark_scan_;                // until the first operation
    std::unique_ptr<ByteSource> little_endian_mark_scan_;  // the same, for Bedrock's documents
    std::vector<std::size_t> waiting_;  // formats set aside while the marked one reads
    std::string mark_;                  // the root entry that marked it
    bool any_ended_ = false;
    bool coded_through_read_ = false;
    std::vector<std::optional<std::string>> causes_;  // per format
    std::optional<std::string> input_error_;
    std::weak_ptr<SharedStream> shared_;
};

}  // namespace qubra
