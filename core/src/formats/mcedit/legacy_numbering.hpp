#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats/mcedit/legacy_key_index.hpp"
#include "formats/mcedit/legacy_states.hpp"
#include "stream/palette_lookup.hpp"

namespace qubra {

// Palette numbers for the legacy keys of one file, counted from 0 in the order they are first
// met, and for the keys a rule gave a variant. Each number remembers its key, so that a rule
// reading a neighbour sees the key whatever the neighbour's number has become.
class LegacyNumbering {
  public:
    // `key_bits`: how many bits the file's keys use (12 + 4 with AddBlocks, and so on).
    LegacyNumbering(const LegacyStates& states, std::uint32_t key_bits)
        : states_(states), number_of_key_(key_bits, -1) {}

    std::int32_t number_of(std::uint32_t key) {
        const std::int32_t number = number_of_key_.get(key);
        return number >= 0 ? number : add(key);
    }
    std::int32_t number_of(std::uint32_t key, std::uint32_t variant);
    std::uint32_t key_of(std::int32_t number) const { return entry(number).key; }
    // The game's key a number's key stands for (LegacyStates::game_key), kept with the number
    // so that the rules reading neighbours look nothing up.
    std::uint32_t game_key_of(std::int32_t number) const { return entry(number).game_key; }
    std::uint8_t traits_of(std::int32_t number) const { return entry(number).traits; }
    // Whether a neighbour rule may change the state of a number's key.
    bool ruled(std::int32_t number) const { return entry(number).ruled; }

    // The state of every number.
    PaletteLookup palette() const;

  private:
    struct Entry {
        std::uint32_t key;
        std::uint32_t variant;
        std::uint16_t game_key;
        std::uint8_t traits;
        bool ruled;
    };
    const Entry& entry(std::int32_t number) const {
        return entries_[static_cast<std::size_t>(number)];
    }
    std::int32_t add(std::uint32_t key);
    std::int32_t find_or_add_variant(std::uint64_t packed);

    // The variants asked for last, by a hash of key and variant: a build asks for few of them,
    // many times over, and a hash map look-up each time costs more than the rules.
    struct Recent {
        std::uint64_t packed = 0;  // key << 32 | variant; 0 for none (variants start at 1)
        std::int32_t number = 0;
    };
    static constexpr unsigned kRecentBits = 8;

    const LegacyStates& states_;
    LegacyKeyIndex number_of_key_;
    std::unordered_map<std::uint64_t, std::int32_t> number_of_variant_;
    std::vector<Entry> entries_;
    std::array<Recent, std::size_t{1} << kRecentBits> recent_{};
};

}  // namespace qubra
