#pragma once

#include <memory>
#include <optional>

#include "io/byte_source.hpp"
#include "nbt/nbt_value.hpp"
#include "stream/palette_lookup.hpp"
#include "stream/schematic_input_stream.hpp"

namespace qubra {

// Reads Sponge schematics, the flat layout of versions 1 and 2 and the nested layout of
// version 3, told apart only by the "Schematic" and "Blocks" tags. The header step reads the
// whole document, keeps the decoded palette numbers and releases the document; reads then walk
// the box in XYZ order. The numbers are kept as the file lists them (one per position in YZX
// order) rather than in a store over the box, so memory follows the data, not the box.
class SpongeSchematicInputStream final : public SchematicInputStream {
  public:
    explicit SpongeSchematicInputStream(std::unique_ptr<ByteSource> source);

    ReadOutcome read(Batch& batch, std::size_t n) override;
    BoundaryResult boundary() override;

  private:
    std::expected<void, std::string> ensure_header();
    std::expected<void, std::string> read_header();
    std::expected<void, std::string> process_palette(const NbtCompound& schematic);
    std::expected<void, std::string> process_blocks(const NbtCompound& schematic);

    std::unique_ptr<ByteSource> source_;
    PaletteLookup palette_;
    // Palette number per position in YZX order; kEmpty for air and past the data's end.
    std::vector<std::int32_t> ids_;
    // True once ids_ has been rearranged into XYZ order, the order reads walk.
    bool ids_in_read_order_ = false;
    std::optional<Boundary> stored_boundary_;
    std::uint64_t position_index_ = 0;
    bool header_read_ = false;
    // Errors are final: a failed stream answers every later call with the same text.
    std::optional<std::string> failure_;
};

}  // namespace qubra
