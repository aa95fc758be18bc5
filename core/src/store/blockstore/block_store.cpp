/*
 * Gives BlockStore's shared behaviour in terms of its virtual accessors. insert() calls
 * set_block_at() for each block. iterate_blocks() walks the positions of the boundary and skips
 * positions that have no block, fail, or hold air. _expand_or_throw() computes the smallest
 * boundary that also takes in a position, caps each axis at 1024, and installs the result through
 * set_boundary().
 */
#include "store/blockstore/block_store.hpp"

#include <algorithm>

#include "common/boundary_iterator.hpp"

namespace qubra {

namespace {

// The widest a grown boundary may be on any axis, in blocks.
constexpr std::int64_t kMaxGrownSize = 1024;

class StoreBlockIterator final : public BlockIterator {
  public:
    StoreBlockIterator(const BlockStore& store, AxisOrder order)
        : store_(store), boundary_(store.boundary()), positions_(boundary_, order) {}

    std::optional<Block> next() override {
        while (const auto position = positions_.next()) {
            auto state = store_.block_at(*position);
            // This skips three cases: block_at() errors, positions with no block, and air.
            if (!state || !*state || (**state)->is_air()) continue;
            return Block{*position, std::move(**state)};
        }
        return std::nullopt;
    }

  private:
    const BlockStore& store_;
    Boundary boundary_;
    BoundaryIterator positions_;
};

struct AxisSpan {
    std::int64_t low;
    std::int64_t high;
};

AxisSpan grown(std::int32_t min, std::uint32_t size, std::int32_t coordinate) {
    // The computation is done in int64 so that min + size - 1 cannot overflow. For example, min 0,
    // size 10 and coordinate -3 give low -3 and high 9, which is 13 wide.
    const std::int64_t old_high = static_cast<std::int64_t>(min) + size - 1;
    return {std::min<std::int64_t>(min, coordinate), std::max<std::int64_t>(old_high, coordinate)};
}

}  // namespace

std::expected<void, std::string> BlockStore::insert(std::span<const Block> blocks,
                                                    std::size_t offset, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // The span is indexed without a bounds check, so offset + count must not exceed
        // blocks.size().
        const Block& block = blocks[offset + i];
        if (auto result = set_block_at(block.position, block.state); !result) return result;
    }
    return {};
}

std::unique_ptr<BlockIterator> BlockStore::iterate_blocks(AxisOrder order) const {
    return std::make_unique<StoreBlockIterator>(*this, order);
}

std::expected<void, std::string> BlockStore::_expand_or_throw(const BlockPosition& position) {
    // A position already inside needs nothing, even from a fixed store.
    if (contains(position)) return {};
    if (!resizable()) return std::unexpected("Position out of bounds and store is not resizable");
    const Boundary old = boundary();
    const AxisSpan x = grown(old.min_x, old.d_x, position.x);
    const AxisSpan y = grown(old.min_y, old.d_y, position.y);
    const AxisSpan z = grown(old.min_z, old.d_z, position.z);
    // All three axes are checked before set_boundary(), so a failure leaves the boundary
    // unchanged.
    for (const AxisSpan& axis : {x, y, z}) {
        if (axis.high - axis.low + 1 > kMaxGrownSize) {
            return std::unexpected("Cannot expand boundary beyond 1024 in any dimension");
        }
    }
    set_boundary(Boundary(static_cast<std::int32_t>(x.low), static_cast<std::int32_t>(y.low),
                          static_cast<std::int32_t>(z.low),
                          static_cast<std::uint32_t>(x.high - x.low + 1),
                          static_cast<std::uint32_t>(y.high - y.low + 1),
                          static_cast<std::uint32_t>(z.high - z.low + 1)));
    return {};
}

}  // namespace qubra
