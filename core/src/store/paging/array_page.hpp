#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "store/paging/page.hpp"

namespace qubra {

// A dense page: one 32-bit cell per position, 0 for empty, otherwise palette id + 1.
// x varies fastest, z slowest.
class ArrayPage final : public Page {
  public:
    ArrayPage(std::uint32_t size_x, std::uint32_t size_y, std::uint32_t size_z);

    std::optional<std::uint32_t> load(std::int32_t lx, std::int32_t ly,
                                      std::int32_t lz) const override;
    std::expected<void, std::string> store(std::int32_t lx, std::int32_t ly, std::int32_t lz,
                                           std::uint32_t id) override;
    std::expected<void, std::string> erase(std::int32_t lx, std::int32_t ly,
                                           std::int32_t lz) override;
    std::uint32_t nnz() const override { return nnz_; }

    // Unchecked access for callers that pass masked local coordinates.
    std::uint32_t cell(std::size_t index) const { return cells_[index]; }
    void set_cell(std::size_t index, std::uint32_t value) {
        nnz_ += (cells_[index] == 0);
        cells_[index] = value;
    }
    std::size_t index_of(std::uint32_t lx, std::uint32_t ly, std::uint32_t lz) const {
        return lz +
               static_cast<std::size_t>(size_z_) * (ly + static_cast<std::size_t>(size_y_) * lx);
    }

  private:
    std::optional<std::size_t> checked_index(std::int32_t lx, std::int32_t ly,
                                             std::int32_t lz) const;

    std::unique_ptr<std::uint32_t[]> cells_;
    std::uint32_t size_x_;
    std::uint32_t size_y_;
    std::uint32_t size_z_;
    std::uint32_t nnz_ = 0;
};

}  // namespace qubra
