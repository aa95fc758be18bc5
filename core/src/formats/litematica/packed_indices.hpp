#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

namespace qubra {

// Bits per index of a Litematica region with a palette of this many entries: enough for the
// highest index, at least 2.
inline unsigned litematica_index_bits(std::size_t palette_size) {
    const auto highest = static_cast<std::uint64_t>(palette_size - 1);
    return std::max(2U, static_cast<unsigned>(std::bit_width(highest)));
}

// Reads numbers of a fixed width (1 to 63 bits) packed back to back into 64-bit words, least
// significant bits first, a number crossing into the next word where it does not fit. The
// caller makes sure the words hold every number it asks for.
class PackedIndices {
  public:
    PackedIndices(std::span<const std::int64_t> words, unsigned bits)
        : words_(words), bits_(bits), mask_((std::uint64_t{1} << bits) - 1) {}

    std::uint64_t next() {
        std::uint64_t value = static_cast<std::uint64_t>(words_[word_]) >> offset_;
        const unsigned end = offset_ + bits_;
        if (end > 64) value |= static_cast<std::uint64_t>(words_[word_ + 1]) << (64 - offset_);
        if (end >= 64) {
            ++word_;
            offset_ = end - 64;
        } else {
            offset_ = end;
        }
        return value & mask_;
    }

    // Words needed for `count` numbers of `bits` bits.
    static std::uint64_t words_for(std::uint64_t count, unsigned bits) {
        return (count * bits + 63) / 64;
    }

  private:
    std::span<const std::int64_t> words_;
    unsigned bits_;
    std::uint64_t mask_;
    std::size_t word_ = 0;
    unsigned offset_ = 0;
};

// Packs numbers as PackedIndices reads them back: `bits` each, least significant bits first,
// a number that does not fit crossing into the next word. The caller pushes at most `count`
// numbers, each below 2^bits.
class IndexPacker {
  public:
    IndexPacker(std::uint64_t count, unsigned bits)
        : words_(PackedIndices::words_for(count, bits)), bits_(bits) {}

    void push(std::uint64_t value) {
        words_[word_] |= value << offset_;
        const unsigned end = offset_ + bits_;
        if (end > 64) words_[word_ + 1] |= value >> (64 - offset_);
        if (end >= 64) {
            ++word_;
            offset_ = end - 64;
        } else {
            offset_ = end;
        }
    }

    std::vector<std::uint64_t> take() { return std::move(words_); }

  private:
    std::vector<std::uint64_t> words_;
    unsigned bits_;
    std::size_t word_ = 0;
    unsigned offset_ = 0;
};

}  // namespace qubra
