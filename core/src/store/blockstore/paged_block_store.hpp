#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "store/blockstore/block_store.hpp"
#include "store/paging/array_page.hpp"

namespace qubra {

// Splits its box into equal pages (about eight per axis, at least 8 cells wide), creates a
// page on first write and keeps each distinct state once in a local palette.
class PagedBlockStore final : public BlockStore {
  public:
    static std::unique_ptr<PagedBlockStore> new_for_boundary(const Boundary& boundary);
    // A store that may grow up to 1024 positions per axis.
    static std::unique_ptr<PagedBlockStore> new_resizable_for_boundary(const Boundary& boundary);

    bool contains(const BlockPosition& position) const override;
    std::unique_ptr<PositionIterator> iter(AxisOrder order) const override;
    std::expected<std::optional<BlockStateRef>, std::string> block_at(
        const BlockPosition& position) const override;
    std::expected<void, std::string> set_block_at(const BlockPosition& position,
                                                  BlockStateRef state) override;
    std::expected<void, std::string> remove_block_at(const BlockPosition& position) override;
    Boundary boundary() const override { return boundary_; }
    void set_boundary(const Boundary& boundary) override { boundary_ = boundary; }
    bool resizable() const override { return !fixed_; }

    // Fast paths on local palette ids, for callers that resolve states themselves.
    // The local id stored at `position` (checked against the boundary like block_at).
    std::expected<std::optional<std::uint32_t>, std::string> local_id_at(
        const BlockPosition& position) const;
    // Stores a local id obtained from local_id_for (checked like set_block_at).
    std::expected<void, std::string> set_local_id_at(const BlockPosition& position,
                                                     std::uint32_t local_id);
    // The local id of `state`, added to the palette when new.
    std::uint32_t local_id_for(BlockStateRef state);
    const std::vector<BlockStateRef>& palette() const { return palette_; }

    std::array<std::uint32_t, 3> page_size() const { return page_size_; }
    const Page* page_at(const BlockPosition& position) const;

  private:
    struct PageKey {
        std::int32_t x;
        std::int32_t y;
        std::int32_t z;
        friend bool operator==(const PageKey&, const PageKey&) = default;
    };
    struct PageKeyHash {
        std::size_t operator()(const PageKey& key) const;
    };

    PagedBlockStore(const Boundary& boundary, bool fixed);

    PageKey key_of(const BlockPosition& position) const;
    std::size_t cell_index(const ArrayPage& page, const BlockPosition& position) const;
    std::int32_t local_coordinate(std::int32_t coordinate, std::size_t axis) const;
    ArrayPage* find_page(const PageKey& key) const;
    void store_local_id(const BlockPosition& position, std::uint32_t local_id);
    ArrayPage& page_for_write(const PageKey& key);

    std::unordered_map<BlockStateRef, std::uint32_t, BlockStateRefHash, BlockStateRefEqual>
        state_ids_;
    std::vector<BlockStateRef> palette_;
    std::unordered_map<PageKey, std::unique_ptr<ArrayPage>, PageKeyHash> pages_;
    Boundary boundary_;
    std::array<std::uint32_t, 3> page_size_{};
    std::array<std::uint32_t, 3> page_shift_{};
    std::array<std::uint32_t, 3> page_mask_{};
    bool fixed_;
    // Most accesses hit the page of the previous one; remembering it skips the map.
    mutable PageKey last_key_{};
    mutable ArrayPage* last_page_ = nullptr;
};

}  // namespace qubra
