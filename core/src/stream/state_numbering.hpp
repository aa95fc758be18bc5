#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "stream/coded_batch.hpp"
#include "stream/palette_lookup.hpp"

namespace qubra {

// Numbers the states of blocks read as shared states, for streams without a decoder of their
// own that numbers them. Consecutive blocks mostly share a state, so the last one is tried
// before the map.
class StateNumbering {
  public:
    // The number of the state, adding it to the batch's new states on first sight.
    std::uint32_t number_of(const BlockStateRef& state, CodedBatch& batch) {
        if (state.get() == last_) return last_number_;
        const auto [found, added] =
            numbers_.try_emplace(state.get(), static_cast<std::uint32_t>(known_.size()));
        if (added) {
            // Held so that the address stays this state's for the life of the stream.
            known_.push_back(state);
            batch.new_states.push_back(state);
        }
        last_ = state.get();
        last_number_ = found->second;
        return last_number_;
    }

  private:
    std::unordered_map<const BlockState*, std::uint32_t> numbers_;
    std::vector<BlockStateRef> known_;
    const BlockState* last_ = nullptr;
    std::uint32_t last_number_ = 0;
};

// Numbers the states of a file palette's numbers for decoders that hold palette numbers: a
// table by palette number, so that a block costs one look-up.
class PaletteNumbering {
  public:
    static constexpr std::uint32_t kAir = UINT32_MAX;
    static constexpr std::uint32_t kMissing = UINT32_MAX - 1;

    // The state number of a palette number, adding its state to the batch's new states on
    // first sight; kAir for air, kMissing for a number the palette lacks. `find` gives the
    // state of a palette number (nullptr for none), and is asked once per number.
    template <typename Find>
    std::uint32_t number_of(std::int32_t id, const Find& find, CodedBatch& batch) {
        if (id >= 0 && static_cast<std::size_t>(id) < table_.size()) {
            const std::uint32_t slot = table_[static_cast<std::size_t>(id)];
            if (slot != kUnseen) return slot == kAir ? kAir : slot - 1;
        }
        if (const auto found = large_.find(id); found != large_.end()) return found->second;
        return first_sight(id, find(id), batch);
    }
    std::uint32_t number_of(std::int32_t id, const PaletteLookup& palette, CodedBatch& batch) {
        return number_of(
            id, [&palette](std::int32_t wanted) { return palette.find(wanted); }, batch);
    }

  private:
    static constexpr std::uint32_t kUnseen = 0;
    // Palette numbers below this are kept in the table, the rest (rare, and possibly
    // far apart) in the map.
    static constexpr std::size_t kTableBound = std::size_t{1} << 20;

    std::uint32_t first_sight(std::int32_t id, const BlockStateRef* state, CodedBatch& batch) {
        if (state == nullptr) return kMissing;
        std::uint32_t number = kAir;
        if (!(*state)->is_air()) {
            number = next_++;
            batch.new_states.push_back(*state);
        }
        if (id < 0 || static_cast<std::size_t>(id) >= kTableBound) {
            large_.emplace(id, number);
            return number;
        }
        const auto index = static_cast<std::size_t>(id);
        if (index >= table_.size()) table_.resize(index + 1, kUnseen);
        table_[index] = number == kAir ? kAir : number + 1;
        return number;
    }

    std::vector<std::uint32_t> table_;  // per palette number: kUnseen, kAir or number + 1
    std::map<std::int32_t, std::uint32_t> large_;
    std::uint32_t next_ = 0;
};

}  // namespace qubra
