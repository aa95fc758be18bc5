#pragma once

#include <memory>
#include <optional>

#include "common/xyz_cursor.hpp"
#include "io/byte_source.hpp"
#include "nbt/nbt_value.hpp"
#include "stream/format_reader.hpp"
#include "stream/palette_lookup.hpp"

namespace qubra {

// Reads Sponge schematics, the flat layout of versions 1 and 2 and the nested layout of
// version 3, told apart only by the "Schematic" and "Blocks" tags. The header step reads the
// whole document, keeps the decoded palette numbers and releases the document; reads then walk
// the box in XYZ order. The numbers are kept as the file lists them (one per position in YZX
// order) rather than in a store over the box, so memory follows the data, not the box.
class SpongeSchematicInputStream final : public FormatReader {
  public:
    explicit SpongeSchematicInputStream(std::unique_ptr<ByteSource> source);

  private:
    ReadOutcome read_blocks(Batch& batch, std::size_t n) override;
    BoundaryResult read_boundary() override;
    std::expected<void, std::string> ensure_header();
    std::expected<void, std::string> read_header();
    std::expected<void, std::string> process_palette(const NbtCompound& schematic);
    std::expected<void, std::string> process_blocks(const NbtCompound& schematic);
    std::optional<std::uint8_t> air_byte() const;
    void place_dense(const std::vector<std::uint8_t>& data);
    void place_sparse(const std::vector<std::uint8_t>& data, std::uint64_t solid);
    ReadOutcome read_dense(Batch& batch, std::size_t n);
    ReadOutcome read_sparse(Batch& batch, std::size_t n);
    bool append_block(Batch& batch, const BlockPosition& position, std::int32_t id,
                      std::size_t& appended);

    std::unique_ptr<ByteSource> source_;
    PaletteLookup palette_;
    // Blocks in at least a quarter of the box: the palette number of every position in XYZ
    // order, the order reads walk (kEmpty for air and for positions past the data's end).
    std::vector<std::int32_t> ids_;
    // Fewer blocks: only the non-empty positions, sorted into read order, so that a read
    // never walks a large empty box position by position.
    struct PlacedId {
        std::uint32_t index;  // position in the XYZ walk of the box, which has under 2^32
        std::int32_t id;
    };
    std::vector<PlacedId> sparse_;
    std::size_t next_sparse_ = 0;
    XyzCursor cursor_{0, 0};
    bool dense_ = false;
    std::optional<Boundary> stored_boundary_;
    std::uint64_t position_index_ = 0;
    bool header_read_ = false;
};

}  // namespace qubra
