#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "common/block_state.hpp"

namespace qubra {

// A file palette (palette number to state) prepared for a look-up per position: numbers
// below a bound index a table, which also remembers whether each state is air.
class PaletteLookup {
  public:
    using Palette = std::map<std::int32_t, BlockStateRef>;

    PaletteLookup() = default;
    explicit PaletteLookup(Palette palette);

    // The state of a palette number, or nullptr when the palette has none.
    const BlockStateRef* find(std::int32_t id) const {
        if (id >= 0 && static_cast<std::size_t>(id) < table_.size()) {
            return table_[static_cast<std::size_t>(id)] ? &table_[static_cast<std::size_t>(id)]
                                                        : nullptr;
        }
        return find_slow(id);
    }
    bool is_air(std::int32_t id) const {
        if (id >= 0 && static_cast<std::size_t>(id) < air_.size())
            return air_[static_cast<std::size_t>(id)] != 0;
        const BlockStateRef* state = find_slow(id);
        return state != nullptr && (*state)->is_air();
    }
    const Palette& palette() const { return palette_; }
    // 1 for the numbers of the look-up table that name air, 0 for the others in its range
    // (numbers without a state among them); numbers past its end must be asked one by one.
    const std::vector<std::uint8_t>& air_table() const { return air_; }

  private:
    const BlockStateRef* find_slow(std::int32_t id) const;

    Palette palette_;
    std::vector<BlockStateRef> table_;
    std::vector<std::uint8_t> air_;
};

// Message of a palette number with no entry, as the lazy palette store words it.
inline constexpr const char* kTempIdNotFound = "Temporary ID not found in actual palette";

}  // namespace qubra
