#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "common/axis_order.hpp"
#include "common/block_position.hpp"

namespace qubra {

// A walk over positions that can also jump ahead in constant time.
class PositionIterator {
  public:
    virtual ~PositionIterator() = default;
    virtual std::optional<BlockPosition> next() = 0;
    // Skips n positions and returns the one after them; nth(0) is next().
    virtual std::optional<BlockPosition> nth(std::uint64_t n) = 0;
};

// Anything that covers a box of positions.
class Region {
  public:
    virtual ~Region() = default;
    virtual bool contains(const BlockPosition& position) const = 0;
    virtual std::unique_ptr<PositionIterator> iter(AxisOrder order) const = 0;

  protected:
    Region() = default;
    Region(const Region&) = default;
    Region& operator=(const Region&) = default;
};

}  // namespace qubra
