#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "store/blockstore/paged_block_store.hpp"

namespace qubra {

// Lets a reader store blocks by file palette number (temporary id) before the palette is
// known. The store holds one placeholder state per temporary id ("unknown" with the
// property id=N); reads translate placeholders through the palette once it is given.
class LazyPaletteBlockStoreWrapper final : public Region {
  public:
    using Palette = std::map<std::int32_t, BlockStateRef>;

    static LazyPaletteBlockStoreWrapper empty_fixed_from_size(std::uint32_t d_x, std::uint32_t d_y,
                                                              std::uint32_t d_z);

    BlockStateRef temp_state_from_temp_id(std::int32_t temp_id);
    std::expected<void, std::string> set_unknown_block(const BlockPosition& position,
                                                       std::int32_t temp_id);
    std::expected<void, std::string> set_unknown_block_at(std::int32_t x, std::int32_t y,
                                                          std::int32_t z, std::int32_t temp_id);
    void set_actual_palette(Palette palette);
    std::optional<std::int32_t> state_to_temp_id(const BlockStateRef& state) const;
    std::expected<std::optional<BlockStateRef>, std::string> block_at(
        const BlockPosition& position) const;

    bool contains(const BlockPosition& position) const override;
    std::unique_ptr<PositionIterator> iter(AxisOrder order) const override;
    Boundary boundary() const { return block_store_->boundary(); }
    const PagedBlockStore& block_store() const { return *block_store_; }

  private:
    // What a local id of the underlying store reads as, worked out once per palette.
    struct Resolution {
        enum class Kind : std::uint8_t { Unresolved, State, InvalidTempId, NotInPalette };
        Kind kind = Kind::Unresolved;
        BlockStateRef state;
    };

    explicit LazyPaletteBlockStoreWrapper(std::unique_ptr<PagedBlockStore> store);
    std::uint32_t local_id_of_temp_id(std::int32_t temp_id);
    const Resolution& resolve(std::uint32_t local_id) const;

    std::unique_ptr<PagedBlockStore> block_store_;
    std::unordered_map<std::int32_t, BlockStateRef> temp_states_;
    std::optional<Palette> actual_palette_;
    // Caches; every result equals the one the placeholder look-up would give.
    std::vector<std::uint32_t> local_by_temp_id_;
    mutable std::vector<Resolution> resolutions_;
};

}  // namespace qubra
