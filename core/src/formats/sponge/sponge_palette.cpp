/*
 * Builds the file palette from the grid's palette and one position count per palette index: unused
 * indices are skipped, states become text, with air always "minecraft:air", equal texts merge, and
 * entries are numbered by falling count. of then stores for each grid index its number's VarInt
 * bytes as one word plus their size, and a single byte when every number fits in one VarInt byte.
 * encode writes a slice of the grid from these tables alone, so states are never looked at again;
 * `counts` needs one entry per palette index.
 */
#include "formats/sponge/sponge_palette.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "common/state_text.hpp"
#include "common/var_int.hpp"

namespace qubra {

namespace {

constexpr std::string_view kAir = "minecraft:air";

// One entry of the file palette before it is numbered.
struct Entry {
    std::string text;
    std::uint64_t count = 0;
};

template <typename T>
std::uint8_t* encode_one_byte(std::span<const T> values, const std::vector<std::uint8_t>& byte_of,
                              std::uint8_t* out) {
    for (const T index : values)
        *out++ = byte_of[index];
    return out;
}

// Each code is stored whole as a word and the output moves on by its size: no branch or
// copy loop per position.
template <typename T>
std::uint8_t* encode_codes(std::span<const T> values, const std::vector<std::uint64_t>& code_of,
                           const std::vector<std::uint8_t>& size_of, std::uint8_t* out) {
    // Each store writes eight bytes but the pointer moves on only by the code's size, so the next
    // code covers the stale tail; this is why `out` needs eight bytes of room per position.
    for (const T index : values) {
        const std::uint64_t code = code_of[index];
        std::memcpy(out, &code, sizeof code);
        out += size_of[index];
    }
    return out;
}

}  // namespace

std::expected<SpongePalette, std::string> SpongePalette::of(const SchematicContents& contents,
                                                            std::span<const std::uint64_t> counts) {
    // Entries by text, in the order the grid's palette first names them.
    std::vector<Entry> entries;
    std::unordered_map<std::string, std::uint32_t> entry_of_text;
    std::vector<std::uint32_t> entry_of_index(contents.palette.size());
    for (std::size_t index = 0; index < contents.palette.size(); ++index) {
        // Skipped indices leave entry_of_index at 0, which is never read, because the second loop
        // skips the same indices.
        if (counts[index] == 0) continue;
        const BlockState& state = *contents.palette[index];
        std::string text(kAir);
        if (!state.is_air()) {
            auto stored = file_state_text(state);
            if (!stored) return std::unexpected(std::move(stored.error()));
            text = std::move(*stored);
        }
        // A repeated text finds its existing entry, so two grid states with the same text share
        // one number and their counts add up.
        const auto [at, added] =
            entry_of_text.try_emplace(text, static_cast<std::uint32_t>(entries.size()));
        if (added) entries.push_back({std::move(text), 0});
        entries[at->second].count += counts[index];
        entry_of_index[index] = at->second;
    }

    std::vector<std::uint32_t> order(entries.size());
    std::iota(order.begin(), order.end(), 0U);
    // Counts [5, 9, 5] give order [1, 0, 2]: entry 1 gets number 0, and the tie between entries 0
    // and 2 goes to the one first named.
    std::ranges::sort(order, [&](std::uint32_t a, std::uint32_t b) {
        return entries[a].count != entries[b].count ? entries[a].count > entries[b].count : a < b;
    });
    std::vector<std::uint32_t> number_of_entry(entries.size());
    SpongePalette palette;
    for (std::uint32_t number = 0; number < order.size(); ++number) {
        Entry& entry = entries[order[number]];
        number_of_entry[order[number]] = number;
        // Each position costs the VarInt length of its number; number 200 takes two bytes, so 1000
        // positions holding it add 2000.
        palette.data_size_ += entry.count * static_cast<std::uint64_t>(var_int_size(number));
        palette.texts_.push_back(std::move(entry.text));
    }
    // Indices no position holds keep number 0's code, which is never written.
    const std::size_t indices = contents.palette.size();
    // Numbers 0 through 127 encode as one VarInt byte equal to the number, so up to 0x80 entries
    // need no codes at all.
    const bool one_byte = palette.texts_.size() <= 0x80;
    palette.code_of_.resize(indices);
    palette.code_size_of_.assign(indices, 1);
    if (one_byte) palette.byte_of_.resize(indices);
    for (std::size_t index = 0; index < indices; ++index) {
        if (counts[index] == 0) continue;
        const std::uint32_t number = number_of_entry[entry_of_index[index]];
        // The buffer starts zeroed and a 32-bit number needs at most five VarInt bytes, so the
        // whole code fits in the word.
        std::array<std::uint8_t, sizeof(std::uint64_t)> bytes{};
        const auto size =
            static_cast<std::size_t>(encode_var_int(number, bytes.data()) - bytes.data());
        std::memcpy(&palette.code_of_[index], bytes.data(), bytes.size());
        palette.code_size_of_[index] = static_cast<std::uint8_t>(size);
        if (one_byte) palette.byte_of_[index] = static_cast<std::uint8_t>(number);
    }
    return palette;
}

std::size_t SpongePalette::encode(const IndexGrid& grid, std::uint64_t begin, std::uint64_t end,
                                  std::uint8_t* out) const {
    return grid.visit([&](const auto& values) -> std::size_t {
        const std::span slice(values.data() + begin, end - begin);
        // Palettes of up to 128 entries, nearly all real ones, take a byte per position.
        if (!byte_of_.empty()) return encode_one_byte(slice, byte_of_, out) - out;
        return encode_codes(slice, code_of_, code_size_of_, out) - out;
    });
}

}  // namespace qubra
