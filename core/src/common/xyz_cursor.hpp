#pragma once

#include <cstdint>

#include "common/block_position.hpp"

namespace qubra {

// Positions of rising indices in the XYZ walk (z fastest) of a box at the origin. Each
// follows from the one before by carrying, so that readers jumping from entry to entry
// need no division per block.
class XyzCursor {
  public:
    XyzCursor(std::uint64_t d_y, std::uint64_t d_z) : d_y_(d_y), d_z_(d_z) {}

    // The position of `index`, which is not below the index of the previous call.
    BlockPosition move_to(std::uint64_t index) {
        std::uint64_t z = z_ + (index - index_);
        if (z >= d_z_) {
            y_ += z / d_z_;
            z %= d_z_;
            if (y_ >= d_y_) {
                x_ += y_ / d_y_;
                y_ %= d_y_;
            }
        }
        z_ = z;
        index_ = index;
        return {static_cast<std::int32_t>(x_), static_cast<std::int32_t>(y_),
                static_cast<std::int32_t>(z_)};
    }

  private:
    std::uint64_t d_y_;
    std::uint64_t d_z_;
    std::uint64_t index_ = 0;
    std::uint64_t x_ = 0;
    std::uint64_t y_ = 0;
    std::uint64_t z_ = 0;
};

}  // namespace qubra
