#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/block.hpp"
#include "common/boundary.hpp"
#include "store/blockstore/block_store.hpp"
#include "stream/coded_batch.hpp"
#include "stream/file_contents.hpp"

namespace qubra {

using Batch = std::vector<Block>;
class BlockArrays;

// What one read call did: appended some blocks (possibly none), reached the end, or failed.
class ReadOutcome {
  public:
    static ReadOutcome count(std::size_t appended) {
        return ReadOutcome(Kind::Count, appended, {});
    }
    static ReadOutcome end() { return ReadOutcome(Kind::End, 0, {}); }
    static ReadOutcome error(std::string message) {
        return ReadOutcome(Kind::Error, 0, std::move(message));
    }

    bool is_count() const { return kind_ == Kind::Count; }
    bool is_end() const { return kind_ == Kind::End; }
    bool is_error() const { return kind_ == Kind::Error; }
    std::size_t appended() const { return appended_; }
    const std::string& message() const { return message_; }
    std::string&& take_message() { return std::move(message_); }

  private:
    enum class Kind : std::uint8_t { Count, End, Error };
    ReadOutcome(Kind kind, std::size_t appended, std::string message)
        : kind_(kind), appended_(appended), message_(std::move(message)) {}

    Kind kind_;
    std::size_t appended_;
    std::string message_;
};

// No value means the stream cannot tell its boundary.
using BoundaryResult = std::expected<std::optional<Boundary>, std::string>;
// No value means the end of the stream.
using NextBatch = std::expected<std::optional<Batch>, std::string>;

// The one pull interface through which blocks leave any input.
class SchematicInputStream {
  public:
    SchematicInputStream();
    virtual ~SchematicInputStream();
    SchematicInputStream(const SchematicInputStream&) = delete;
    SchematicInputStream& operator=(const SchematicInputStream&) = delete;

    // Appends at most n blocks to the batch.
    virtual ReadOutcome read(Batch& batch, std::size_t n) = 0;
    // The same blocks, order, end and errors as `read`, with each state as its number (see
    // CodedBatch). Streams whose decoder knows its palette number the states from it; the
    // others through `read`.
    virtual ReadOutcome read_coded(CodedBatch& batch, std::size_t n);
    // A new batch of at most n blocks, or the end.
    NextBatch read_next(std::size_t n);
    // Inserts every remaining block into the store, 4096 at a time.
    std::expected<void, std::string> read_to_end(BlockStore& store);
    // Every remaining block; on an error nothing gathered is returned.
    std::expected<Batch, std::string> read_to_end_into_vec();
    virtual BoundaryResult boundary() = 0;
    // Every remaining block at once, ready to leave as arrays; the stream has ended after it.
    // Streams that hold their blocks decoded hand them over; others are read to the end.
    virtual std::expected<BlockArrays, std::string> take_arrays();
    // The blocks of the second layer as arrays, where a format keeps two blocks at one
    // position (Bedrock's structures: the second mostly water around a waterlogged block);
    // none for the formats with one layer. The blocks `read` and `take_arrays` hand out are
    // the first layer's; this takes the second's, once, whatever was read of the first.
    virtual std::expected<std::optional<BlockArrays>, std::string> take_second_layer_arrays();

    // What the file holds beside its block states. Each may be asked at any time without
    // consuming blocks, and fails only for its own part of the file: a stream whose blocks
    // are fine still reads them. A format that holds none of it answers empty.
    virtual std::expected<SchematicMetadata, std::string> metadata() { return SchematicMetadata{}; }
    virtual std::expected<std::vector<BlockEntity>, std::string> block_entities() {
        return std::vector<BlockEntity>{};
    }
    virtual std::expected<std::vector<Entity>, std::string> entities() {
        return std::vector<Entity>{};
    }
    // The same two lists, shared: a stream that makes them once hands out that list again,
    // uncopied. By default a fresh list is wrapped.
    virtual std::expected<SharedList<BlockEntity>, std::string> shared_block_entities();
    virtual std::expected<SharedList<Entity>, std::string> shared_entities();
    virtual std::expected<Biomes, std::string> biomes() { return Biomes{}; }
    // The palette entries as stored, for a format whose entries hold more than a state's text
    // (see StoredState); empty for the others.
    virtual std::expected<std::vector<StoredState>, std::string> stored_states() {
        return std::vector<StoredState>{};
    }
    // The palettes beside the one the blocks are read with; empty for a format with one.
    virtual std::expected<VariantPalettes, std::string> variant_palettes() {
        return VariantPalettes{};
    }

    // The key of the format being read ("SPONGE", "QBR", ...); none while detection has not
    // decided, or found nothing.
    virtual std::optional<std::string_view> format_key() const { return std::nullopt; }
    // Why detection found no format: the input's own failure first when it had one, then one
    // line per format tried, in the table's order. Empty for a named format.
    virtual std::vector<std::string> failure_causes() const { return {}; }

  private:
    // For coded reads through `read`: the batch it fills and the states it has numbered.
    struct ReadCoding;
    std::unique_ptr<ReadCoding> read_coding_;
};

inline constexpr std::size_t kWholeReadBatch = 4096;

}  // namespace qubra
