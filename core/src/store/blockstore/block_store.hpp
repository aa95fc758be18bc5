#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/block.hpp"
#include "common/boundary.hpp"
#include "common/region.hpp"

namespace qubra {

// Lazily yields the non-air blocks of a store.
class BlockIterator {
  public:
    virtual ~BlockIterator() = default;
    virtual std::optional<Block> next() = 0;
};

// An in-memory store of a region's blocks.
class BlockStore : public Region {
  public:
    virtual std::expected<std::optional<BlockStateRef>, std::string> block_at(
        const BlockPosition& position) const = 0;
    virtual std::expected<void, std::string> set_block_at(const BlockPosition& position,
                                                          BlockStateRef state) = 0;
    virtual std::expected<void, std::string> remove_block_at(const BlockPosition& position) = 0;
    virtual Boundary boundary() const = 0;
    virtual void set_boundary(const Boundary& boundary) = 0;
    virtual bool resizable() const = 0;

    // Sets blocks[offset, offset + count); the first error stops, earlier blocks stay set.
    virtual std::expected<void, std::string> insert(std::span<const Block> blocks,
                                                    std::size_t offset, std::size_t count);
    // Non-air blocks of the current boundary in `order`; refers to this store.
    virtual std::unique_ptr<BlockIterator> iterate_blocks(AxisOrder order) const;
    // Grows a resizable store to take in `position`, or explains why it cannot.
    virtual std::expected<void, std::string> _expand_or_throw(const BlockPosition& position);
};

}  // namespace qubra
