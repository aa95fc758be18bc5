#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace qubra {

// Numbers from 0 up to this bound are counted and mapped through tables; real palettes stay
// far below it, and a hostile number must not size a table.
constexpr std::int32_t kTableBound = 1 << 16;

inline bool in_table(std::int32_t id) {
    return id >= 0 && id < kTableBound;
}

// How often each palette number occurs; kEmpty is counted too and never visited.
class IdCounts {
  public:
    IdCounts() : table_(kTableBound + 1, 0) {}

    void add(std::int32_t id, std::uint64_t count = 1) {
        // Slot 0 holds kEmpty, so that the common case is one addition without a branch; the
        // bound is a constant, so that a loop of additions keeps it in a register.
        const auto slot = static_cast<std::uint64_t>(static_cast<std::int64_t>(id) + 1);
        if (slot <= kTableBound) {
            table_[slot] += count;
            return;
        }
        others_[id] += count;
    }
    // Grids are mostly long stretches of one number (air above all): a stretch of 16 costs one
    // comparison pass and one addition instead of 16 additions to the same counter, each
    // waiting for the one before. Mixed stretches count small numbers into four lanes of
    // counters, so that equal numbers close together do not wait for each other either.
    void add_all(std::span<const std::int32_t> ids) {
        constexpr std::size_t kStretch = 16;
        std::vector<std::uint32_t> lanes(kLanes * kLaneSlots, 0);
        std::uint64_t laned = 0;  // lane counters hold at most 2^32 - 1 each
        std::size_t i = 0;
        for (; i + kStretch <= ids.size(); i += kStretch) {
            const std::int32_t first = ids[i];
            bool same = true;
            for (std::size_t k = 1; k < kStretch; ++k)
                same &= ids[i + k] == first;
            if (same) {
                add(first, kStretch);
                continue;
            }
            if (laned + kStretch > kLaneLimit) {
                merge(lanes);
                laned = 0;
            }
            laned += kStretch;
            for (std::size_t k = 0; k < kStretch; ++k) {
                const auto slot =
                    static_cast<std::uint64_t>(static_cast<std::int64_t>(ids[i + k]) + 1);
                if (slot < kLaneSlots) {
                    ++lanes[slot * kLanes + k % kLanes];
                } else {
                    add(ids[i + k]);
                }
            }
        }
        merge(lanes);
        for (; i < ids.size(); ++i)
            add(ids[i]);
    }
    std::uint64_t empty() const { return table_[0]; }
    template <typename Visit>
    void for_each(Visit visit) const {
        for (std::size_t slot = 1; slot < table_.size(); ++slot) {
            if (table_[slot] != 0) visit(static_cast<std::int32_t>(slot - 1), table_[slot]);
        }
        for (const auto& [id, count] : others_)
            visit(id, count);
    }

  private:
    static constexpr std::size_t kLanes = 4;
    static constexpr std::size_t kLaneSlots = 4096;  // kEmpty and numbers up to 4094
    static constexpr std::uint64_t kLaneLimit = UINT32_MAX;

    void merge(std::vector<std::uint32_t>& lanes) {
        for (std::size_t slot = 0; slot < kLaneSlots; ++slot) {
            std::uint64_t sum = 0;
            for (std::size_t lane = 0; lane < kLanes; ++lane)
                sum += std::exchange(lanes[slot * kLanes + lane], 0);
            table_[slot] += sum;
        }
    }

    std::vector<std::uint64_t> table_;
    std::map<std::int32_t, std::uint64_t> others_;
};

}  // namespace qubra
