#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "store/paging/page.hpp"

namespace qubra {

// A dense page: one 32-bit cell per position, 0 for empty, otherwise palette id + 1.
// x varies fastest, z slowest (index_of).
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
    // The one cell layout of a page; signed so that checked callers can see a stray index.
    std::int64_t index_of(std::int64_t lx, std::int64_t ly, std::int64_t lz) const {
        return lx +
               static_cast<std::int64_t>(size_x_) * (ly + static_cast<std::int64_t>(size_y_) * lz);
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
