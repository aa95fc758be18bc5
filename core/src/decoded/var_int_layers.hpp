#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/boundary.hpp"
#include "common/var_int.hpp"

namespace qubra {

inline std::uint64_t load_word(const std::uint8_t* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Why VarInt block data could not be walked.
enum class VarIntDataFault : std::uint8_t { Ended, TooBig };

// How many bytes from `next` on equal `byte`, eight at a time.
inline std::size_t run_length(const std::uint8_t* next, const std::uint8_t* end,
                              std::uint8_t byte) {
    const std::uint8_t* at = next;
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t pattern = 0x0101010101010101ULL * byte;
        for (; end - at >= 8; at += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, at, sizeof word);
            if (const std::uint64_t differ = word ^ pattern; differ != 0)
                return static_cast<std::size_t>(at - next) + std::countr_zero(differ) / 8;
        }
    }
    while (at != end && *at == byte)
        ++at;
    return static_cast<std::size_t>(at - next);
}

// Walks VarInt block data, handing out each number with how many times it occurs in a row,
// and stops at the first malformed VarInt. Only runs of `run_byte` (the air number, when it is
// a single byte) are gathered: mostly empty boxes are long runs of it.
template <typename Consume>
std::expected<void, VarIntDataFault> walk_var_ints(const std::vector<std::uint8_t>& data,
                                                   std::optional<std::uint8_t> run_byte,
                                                   Consume consume) {
    const std::uint8_t* next = data.data();
    const std::uint8_t* const end = next + data.size();
    while (next != end) {
        if (*next == run_byte) {
            const std::size_t run = run_length(next, end, *next);
            consume(static_cast<std::int32_t>(*next), run);
            next += run;
            continue;
        }
        if (*next < 0x80) {  // most numbers are a single byte
            consume(static_cast<std::int32_t>(*next++), 1);
            continue;
        }
        if (end - next >= 2 && next[1] < 0x80) {  // palettes of up to 16384 states
            consume(static_cast<std::int32_t>((next[0] & 0x7F) | next[1] << 7), 1);
            next += 2;
            continue;
        }
        const auto value = decode_var_int<std::uint32_t>(next, end);
        if (!value) {
            return std::unexpected(value.error() == VarIntFault::kEnded ? VarIntDataFault::Ended
                                                                        : VarIntDataFault::TooBig);
        }
        consume(static_cast<std::int32_t>(*value), 1);
    }
    return {};
}

// Block data as Sponge schematics store it, already checked whole: one VarInt palette number
// per position, x fastest, then z, then y; positions past the data's end hold nothing.
// Keeping it as it came costs a byte or two per position, and arrays decode it straight into
// their own layout.
class VarIntLayers {
  public:
    VarIntLayers() = default;
    // `solid`: how many positions hold a number that is not air, as the check of the data
    // counted them.
    VarIntLayers(const Boundary& box, std::vector<std::uint8_t> data,
                 std::optional<std::uint8_t> run_byte, std::uint64_t solid)
        : box_(box), data_(std::move(data)), run_byte_(run_byte), solid_(solid) {}

    using Count = std::pair<std::int32_t, std::uint64_t>;

    const Boundary& box() const { return box_; }
    std::uint64_t solid() const { return solid_; }
    // How often each number occurs, by number ascending, when the check of the data counted
    // them; the export then need not walk the data for them.
    const std::optional<std::vector<Count>>& counts() const { return counts_; }
    void set_counts(std::vector<Count> counts) { counts_ = std::move(counts); }

    // Decodes the numbers from byte `offset` on into `out`, at most `count`, and moves `offset`
    // past them; fewer only at the data's end. The data was checked whole, so every number is
    // sound here.
    std::uint64_t decode(std::size_t& offset, std::int32_t* out, std::uint64_t count) const {
        std::array<std::int32_t, 128> same{};
        for (std::size_t i = 0; i < same.size(); ++i)
            same[i] = static_cast<std::int32_t>(i);
        return decode_mapped<std::int32_t>(offset, out, count, same,
                                           [](std::int32_t id) { return id; });
    }
    // The same, each number written as what it maps to: through `table` for the numbers it
    // covers (at least the 128 of a single byte), through `map` for the others.
    template <typename T, typename Map>
    std::uint64_t decode_mapped(std::size_t& offset, T* out, std::uint64_t count,
                                std::span<const T> table, Map map) const {
        const std::uint8_t* next = data_.data() + offset;
        const std::uint8_t* const end = data_.data() + data_.size();
        const auto mapped = [&](std::uint32_t id) {
            return id < table.size() ? table[id]
                                     : static_cast<T>(map(static_cast<std::int32_t>(id)));
        };
        std::uint64_t decoded = 0;
        while (decoded < count && next != end) {
            // Palettes of up to 128 states are single bytes: eight at a time while they last.
            if (count - decoded >= 8 && end - next >= 8) {
                const std::uint64_t word = load_word(next);
                if ((word & 0x8080808080808080ULL) == 0) {
                    for (int k = 0; k < 8; ++k)
                        out[decoded + k] = table[next[k]];
                    next += 8;
                    decoded += 8;
                    continue;
                }
            }
            if (*next < 0x80) {
                out[decoded++] = table[*next++];
            } else if (end - next >= 2 && next[1] < 0x80) {
                // Palettes of up to 16384 states: a run of one such number four at a time.
                const T value =
                    mapped((next[0] & 0x7FU) | static_cast<std::uint32_t>(next[1]) << 7);
                const std::uint64_t pattern =
                    0x0001000100010001ULL * (next[0] | static_cast<std::uint64_t>(next[1]) << 8);
                out[decoded++] = value;
                next += 2;
                while (count - decoded >= 4 && end - next >= 8 && load_word(next) == pattern) {
                    std::fill_n(out + decoded, 4, value);
                    next += 8;
                    decoded += 4;
                }
            } else {
                out[decoded++] = mapped(*decode_var_int<std::uint32_t>(next, end));
            }
        }
        offset = static_cast<std::size_t>(next - data_.data());
        return decoded;
    }
    // Hands out each number with how many times it occurs in a row, in data order.
    template <typename Consume>
    void for_each(Consume consume) const {
        static_cast<void>(walk_var_ints(data_, run_byte_, consume));
    }

  private:
    Boundary box_;
    std::vector<std::uint8_t> data_;
    std::optional<std::uint8_t> run_byte_;
    std::uint64_t solid_ = 0;
    std::optional<std::vector<Count>> counts_;
};

}  // namespace qubra
