#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "common/var_int.hpp"
#include "decoded/id_counts.hpp"
#include "decoded/var_int_layers.hpp"

namespace qubra {

// What one pass over VarInt block data for a box found: how often each number occurs, and the
// first number that does not fit the box, a negative one or one past its last position.
struct VarIntCensus {
    enum class Misplaced : std::uint8_t { None, Negative, PastTheBox };

    std::vector<std::pair<std::int32_t, std::uint64_t>> counts;  // by number, ascending
    Misplaced misplaced = Misplaced::None;
    std::int32_t negative = 0;  // the misplaced number, when negative
};

namespace census_detail {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
constexpr std::size_t kLanes = 4;

inline std::uint64_t load_pair(const std::uint8_t* at) {
    return static_cast<std::uint64_t>(at[0]) | static_cast<std::uint64_t>(at[1]) << 8;
}

// Checks that the rest of the data holds only whole VarInts of at most five bytes.
inline std::expected<void, VarIntDataFault> check_rest(const std::uint8_t* next,
                                                       const std::uint8_t* end) {
    while (next != end) {
        if (end - next >= 8 && (load_word(next) & kHighBits) == 0) {
            next += 8;
            continue;
        }
        if (*next < 0x80) {
            ++next;
            continue;
        }
        if (const auto value = decode_var_int<std::uint32_t>(next, end); !value) {
            return std::unexpected(value.error() == VarIntFault::kEnded ? VarIntDataFault::Ended
                                                                        : VarIntDataFault::TooBig);
        }
    }
    return {};
}

}  // namespace census_detail

// Counts the numbers of VarInt block data meant for `positions` positions, and stops counting
// at the first misplaced one; a malformed VarInt anywhere, even past that, is the fault.
// Palettes of up to 128 states are single bytes: eight of them are counted at a time while
// they last, eight equal ones (air above all) with one addition.
inline std::expected<VarIntCensus, VarIntDataFault> take_census(std::span<const std::uint8_t> data,
                                                                std::uint64_t positions) {
    using namespace census_detail;
    VarIntCensus census;
    // Neighbouring bytes count into different lanes, so that equal numbers close together do
    // not wait for each other.
    std::array<std::uint64_t, 128 * kLanes> small{};
    // Numbers past 127 are rare and their table is half a MiB to clear and scan: made only
    // when one occurs, so that opening a small file does not pay for it.
    std::optional<IdCounts> large;
    const std::uint8_t* next = data.data();
    const std::uint8_t* const end = next + data.size();
    std::uint64_t entries = 0;
    while (next != end) {
        if (end - next >= 8 && positions - entries >= 8) {
            const std::uint64_t word = load_word(next);
            if ((word & kHighBits) == 0) {
                if (word == 0x0101010101010101ULL * next[0]) {
                    small[next[0] * kLanes] += 8;
                } else {
                    for (std::size_t k = 0; k < 8; ++k)
                        ++small[next[k] * kLanes + k % kLanes];
                }
                next += 8;
                entries += 8;
                continue;
            }
        }
        std::int32_t id = 0;
        std::uint64_t repeats = 0;  // further copies of the number, all inside the box
        if (*next < 0x80) {
            id = *next++;
        } else if (end - next >= 2 && next[1] < 0x80) {
            // Palettes of up to 16384 states: a run of one such number is checked four
            // numbers at a time.
            const std::uint64_t pattern = 0x0001000100010001ULL * load_pair(next);
            id = (next[0] & 0x7F) | next[1] << 7;
            next += 2;
            while (end - next >= 8 && positions - entries > repeats + 4 &&
                   load_word(next) == pattern) {
                next += 8;
                repeats += 4;
            }
        } else {
            const auto value = decode_var_int<std::uint32_t>(next, end);
            if (!value) {
                return std::unexpected(value.error() == VarIntFault::kEnded
                                           ? VarIntDataFault::Ended
                                           : VarIntDataFault::TooBig);
            }
            id = static_cast<std::int32_t>(*value);
        }
        if (id < 0) {
            census.misplaced = VarIntCensus::Misplaced::Negative;
            census.negative = id;
            break;
        }
        if (entries == positions) {
            census.misplaced = VarIntCensus::Misplaced::PastTheBox;
            break;
        }
        entries += 1 + repeats;
        if (id < 128) {
            ++small[static_cast<std::size_t>(id) * kLanes];
        } else {
            if (!large) large.emplace();
            large->add(id, 1 + repeats);
        }
    }
    if (census.misplaced != VarIntCensus::Misplaced::None) {
        if (auto rest = check_rest(next, end); !rest) return std::unexpected(rest.error());
    }
    // The small numbers first, then the large ones: ascending.
    for (std::int32_t id = 0; id < 128; ++id) {
        std::uint64_t sum = 0;
        for (std::size_t lane = 0; lane < kLanes; ++lane)
            sum += small[static_cast<std::size_t>(id) * kLanes + lane];
        if (sum != 0) census.counts.emplace_back(id, sum);
    }
    if (large) {
        large->for_each(
            [&](std::int32_t id, std::uint64_t count) { census.counts.emplace_back(id, count); });
    }
    return census;
}

}  // namespace qubra
