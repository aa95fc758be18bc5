/*
 * Hands out palette numbers for legacy keys and for key-plus-variant pairs, then turns them into
 * the palette. Both add and find_or_add_variant append one Entry, so a number is always its index
 * in entries_ and numbers run densely from 0. number_of with a variant first tries a small
 * direct-mapped cache, then the hash map. palette() covers only the numbers handed out before it
 * is called.
 */
#include "formats/mcedit/legacy_numbering.hpp"

#include "formats/mcedit/legacy_variants.hpp"

namespace qubra {

std::int32_t LegacyNumbering::add(std::uint32_t key) {
    const auto number = static_cast<std::int32_t>(entries_.size());
    const std::uint8_t traits = states_.traits(key);
    const auto kind = static_cast<LegacyKind>(traits & legacy_data::kKindMask);
    entries_.push_back(
        {key, 0, static_cast<std::uint16_t>(states_.game_key(key)), traits, has_legacy_rule(kind)});
    number_of_key_.set(key, number);
    return number;
}

std::int32_t LegacyNumbering::number_of(std::uint32_t key, std::uint32_t variant) {
    if (variant == 0) return number_of(key);
    // Variant 0 never gets here, so a packed value of 0 can mark an empty cache slot.
    const std::uint64_t packed = std::uint64_t{key} << 32 | variant;
    constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15;  // spreads nearby keys over the slots
    // The top kRecentBits bits of the product pick one of 256 slots; a clash just overwrites the
    // slot and costs one map look-up later.
    Recent& recent = recent_[(packed * kMix) >> (64 - kRecentBits)];
    if (recent.packed != packed) recent = {packed, find_or_add_variant(packed)};
    return recent.number;
}

std::int32_t LegacyNumbering::find_or_add_variant(std::uint64_t packed) {
    const auto key = static_cast<std::uint32_t>(packed >> 32);
    const auto variant = static_cast<std::uint32_t>(packed);
    const auto [slot, fresh] = number_of_variant_.try_emplace(packed, 0);
    if (fresh) {
        // A variant copies game key and traits from its base key's entry, adding that key first if
        // it is new, and is never itself ruled.
        const Entry base = entry(number_of(key));
        slot->second = static_cast<std::int32_t>(entries_.size());
        entries_.push_back({key, variant, base.game_key, base.traits, false});
    }
    return slot->second;
}

PaletteLookup LegacyNumbering::palette() const {
    PaletteLookup::Palette palette;
    for (std::size_t number = 0; number < entries_.size(); ++number) {
        const Entry& entry = entries_[number];
        BlockStateRef state = states_.state_of(entry.key).first;
        if (entry.variant != 0)
            state = derived_state(*state, states_.game_key(entry.key), entry.variant);
        palette.emplace_hint(palette.end(), static_cast<std::int32_t>(number), std::move(state));
    }
    return PaletteLookup(std::move(palette));
}

}  // namespace qubra
