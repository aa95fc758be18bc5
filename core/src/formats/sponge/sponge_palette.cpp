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

// A grid index's VarInt, ready to copy.
struct Code {
    std::array<std::uint8_t, kVarIntBytes<std::uint32_t>> bytes{};
    std::uint8_t size = 0;
};

template <typename T>
void encode_one_byte(const std::vector<T>& values, const std::vector<std::uint8_t>& byte_of,
                     std::uint8_t* out) {
    for (const T index : values)
        *out++ = byte_of[index];
}

template <typename T>
void encode_codes(const std::vector<T>& values, const std::vector<Code>& code_of,
                  std::uint8_t* out) {
    for (const T index : values) {
        const Code& code = code_of[index];
        std::memcpy(out, code.bytes.data(), code.size);
        out += code.size;
    }
}

}  // namespace

std::expected<SpongePalette, std::string> SpongePalette::of(const SchematicContents& contents,
                                                            std::span<const std::uint64_t> counts) {
    // Entries by text, in the order the grid's palette first names them.
    std::vector<Entry> entries;
    std::unordered_map<std::string, std::uint32_t> entry_of_text;
    std::vector<std::uint32_t> entry_of_index(contents.palette.size());
    for (std::size_t index = 0; index < contents.palette.size(); ++index) {
        if (counts[index] == 0) continue;
        const BlockState& state = *contents.palette[index];
        std::string text(kAir);
        if (!state.is_air()) {
            auto stored = file_state_text(state);
            if (!stored) return std::unexpected(std::move(stored.error()));
            text = std::move(*stored);
        }
        const auto [at, added] =
            entry_of_text.try_emplace(text, static_cast<std::uint32_t>(entries.size()));
        if (added) entries.push_back({std::move(text), 0});
        entries[at->second].count += counts[index];
        entry_of_index[index] = at->second;
    }

    std::vector<std::uint32_t> order(entries.size());
    std::iota(order.begin(), order.end(), 0U);
    std::ranges::sort(order, [&](std::uint32_t a, std::uint32_t b) {
        return entries[a].count != entries[b].count ? entries[a].count > entries[b].count : a < b;
    });
    std::vector<std::uint32_t> number_of_entry(entries.size());
    SpongePalette palette;
    for (std::uint32_t number = 0; number < order.size(); ++number) {
        Entry& entry = entries[order[number]];
        number_of_entry[order[number]] = number;
        palette.data_size_ += entry.count * static_cast<std::uint64_t>(var_int_size(number));
        palette.texts_.push_back(std::move(entry.text));
    }
    palette.number_of_.resize(contents.palette.size());
    for (std::size_t index = 0; index < contents.palette.size(); ++index) {
        if (counts[index] != 0) palette.number_of_[index] = number_of_entry[entry_of_index[index]];
    }
    return palette;
}

void SpongePalette::encode(const IndexGrid& grid, std::span<std::uint8_t> out) const {
    // Palettes of up to 128 entries, nearly all real ones, take a byte per position: a
    // table look-up per byte.
    if (texts_.size() <= 0x80) {
        std::vector<std::uint8_t> byte_of(number_of_.begin(), number_of_.end());
        grid.visit([&](const auto& values) { encode_one_byte(values, byte_of, out.data()); });
        return;
    }
    std::vector<Code> code_of(number_of_.size());
    for (std::size_t index = 0; index < number_of_.size(); ++index) {
        Code& code = code_of[index];
        code.size = static_cast<std::uint8_t>(encode_var_int(number_of_[index], code.bytes.data()) -
                                              code.bytes.data());
    }
    grid.visit([&](const auto& values) { encode_codes(values, code_of, out.data()); });
}

}  // namespace qubra
