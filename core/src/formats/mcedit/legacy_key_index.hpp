#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qubra {

// A value for every legacy key of a file, in pages of the 4096 keys that share a high id
// byte, each filled with `empty` when a key of it is first set. A file with Add or AddBlocks
// may use up to 2^20 keys but uses few of their pages; filling a table of them all on every
// open cost more than reading a small file.
class LegacyKeyIndex {
  public:
    LegacyKeyIndex(std::uint32_t key_bits, std::int32_t empty)
        : pages_(std::size_t{1} << (key_bits > kPageBits ? key_bits - kPageBits : 0)),
          empty_(empty) {}

    std::int32_t get(std::uint32_t key) const {
        const std::vector<std::int32_t>& page = pages_[key >> kPageBits];
        return page.empty() ? empty_ : page[key & kPageMask];
    }
    void set(std::uint32_t key, std::int32_t value) {
        std::vector<std::int32_t>& page = pages_[key >> kPageBits];
        if (page.empty()) page.assign(kPageSize, empty_);
        page[key & kPageMask] = value;
    }

  private:
    static constexpr std::uint32_t kPageBits = 12;
    static constexpr std::size_t kPageSize = std::size_t{1} << kPageBits;
    static constexpr std::uint32_t kPageMask = kPageSize - 1;

    std::vector<std::vector<std::int32_t>> pages_;
    std::int32_t empty_;
};

}  // namespace qubra
