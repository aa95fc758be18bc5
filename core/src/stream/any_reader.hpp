#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "stream/schematic_input_stream.hpp"
#include "stream/shared_stream.hpp"

namespace qubra {

// Detects the format by running every known reader over the same input side by side,
// dropping those that fail, and forwarding to the one that remains.
class AnySchematicInputStream final : public SchematicInputStream {
  public:
    using Constructor =
        std::function<std::unique_ptr<SchematicInputStream>(std::unique_ptr<ByteSource>)>;

    // The candidates of the format table, in its order.
    static std::unique_ptr<AnySchematicInputStream> new_from_known(
        std::unique_ptr<ByteSource> source);
    static std::unique_ptr<AnySchematicInputStream> new_from(
        std::unique_ptr<ByteSource> source, const std::vector<Constructor>& constructors);

    ReadOutcome read(Batch& batch, std::size_t n) override;
    BoundaryResult boundary() override;
    // Decides by the candidates' headers first, so that the format found hands its blocks
    // over whole instead of being read block by block.
    std::expected<BlockArrays, std::string> take_arrays() override;

    std::size_t candidates_left() const { return candidates_.size(); }
    // Bytes the shared buffer holds now; 0 once every cursor is gone.
    std::size_t buffered_bytes() const;

  private:
    struct Candidate {
        std::unique_ptr<SchematicInputStream> stream;
        Batch pending;
        std::size_t pending_begin = 0;  // blocks before it were handed out already
    };

    AnySchematicInputStream() = default;
    ReadOutcome read_decided(Batch& batch, std::size_t n);

    std::vector<Candidate> candidates_;
    bool any_ended_ = false;
    std::weak_ptr<SharedStream> shared_;
};

}  // namespace qubra
