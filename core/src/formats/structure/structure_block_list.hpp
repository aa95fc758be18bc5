#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "formats/schematic_contents.hpp"
#include "io/gzip_writer.hpp"

namespace qubra {

// The elements of a structure file's "blocks" list: one entry per position of the box, air
// included, as the game writes them (only structure voids are left out), in the grid's order.
// Most entries are a "pos" and a "state" alone: they are copied from one template as the grid
// is walked, so that a large box costs no allocation per block. The entries of positions that
// hold a block entity carry its "nbt" too and are written beforehand.
class StructureBlockList {
  public:
    // `states` maps each palette index of the contents to its index in the written palette.
    // Fails when a block entity lies outside the box.
    static std::expected<StructureBlockList, std::string> prepare(const SchematicContents& contents,
                                                                  std::vector<std::int32_t> states);

    // How many elements the list holds, and their bytes.
    std::uint64_t length() const;
    std::uint64_t byte_size() const;

    // Adds every element to `out`, the bytes after the list's header, a slice at a time: the
    // list of a large box is many times its grid, and is never whole in memory.
    std::expected<void, std::string> write_to(GzipWriter& out) const;

  private:
    StructureBlockList(const SchematicContents& contents, std::vector<std::int32_t> states)
        : contents_(&contents), states_(std::move(states)) {}

    std::expected<void, std::string> write_block_entities();
    std::int32_t state_at(std::uint64_t index) const;

    const SchematicContents* contents_;
    std::vector<std::int32_t> states_;
    // Entries with a block entity, by ascending grid index (several may share one): where
    // each lies, and where its bytes end in `special_bytes_`.
    std::vector<std::uint64_t> special_indices_;
    std::vector<std::size_t> special_ends_;
    std::vector<std::uint8_t> special_bytes_;
    std::uint64_t special_positions_ = 0;  // distinct indices among them
};

}  // namespace qubra
