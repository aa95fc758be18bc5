/*
 * Implements the dense page as a flat array of 32-bit cells, zeroed at construction so that every
 * cell starts empty, with bounds checks on the combined index and a running count of filled cells.
 */
#include "store/paging/array_page.hpp"

#include <string>

namespace qubra {

ArrayPage::ArrayPage(std::uint32_t size_x, std::uint32_t size_y, std::uint32_t size_z)
    : cells_(std::make_unique<std::uint32_t[]>(static_cast<std::size_t>(size_x) * size_y * size_z)),
      size_x_(size_x),
      size_y_(size_y),
      size_z_(size_z) {}

std::optional<std::size_t> ArrayPage::checked_index(std::int32_t lx, std::int32_t ly,
                                                    std::int32_t lz) const {
    // The combined index decides, as for a flat array; negative parts can still land inside.
    const std::int64_t index = index_of(lx, ly, lz);
    // In a 16×16×16 page, (-1, 1, 0) gives index 15 and is accepted, while (16, 15, 15) gives 4096
    // and is rejected.
    const std::int64_t count = static_cast<std::int64_t>(size_x_) * size_y_ * size_z_;
    if (index < 0 || index >= count) return std::nullopt;
    return static_cast<std::size_t>(index);
}

std::optional<std::uint32_t> ArrayPage::load(std::int32_t lx, std::int32_t ly,
                                             std::int32_t lz) const {
    const auto index = checked_index(lx, ly, lz);
    if (!index || cells_[*index] == 0) return std::nullopt;
    return cells_[*index] - 1;
}

std::expected<void, std::string> ArrayPage::store(std::int32_t lx, std::int32_t ly, std::int32_t lz,
                                                  std::uint32_t id) {
    const auto index = checked_index(lx, ly, lz);
    if (!index) {
        return std::unexpected("Out of bounds: (" + std::to_string(lx) + ", " + std::to_string(ly) +
                               ", " + std::to_string(lz) + ")");
    }
    // set_cell raises the filled count only when the cell was empty, so overwriting a block leaves
    // the count unchanged.
    set_cell(*index, id + 1);
    return {};
}

std::expected<void, std::string> ArrayPage::erase(std::int32_t lx, std::int32_t ly,
                                                  std::int32_t lz) {
    const auto index = checked_index(lx, ly, lz);
    if (!index) {
        return std::unexpected("Out of bounds: (" + std::to_string(lx) + ", " + std::to_string(ly) +
                               ", " + std::to_string(lz) + ")");
    }
    // Erasing an empty cell fails without touching the count, which keeps nnz_ equal to the number
    // of nonzero cells.
    if (cells_[*index] == 0) return std::unexpected("No block to erase at given coordinates");
    cells_[*index] = 0;
    --nnz_;
    return {};
}

}  // namespace qubra
