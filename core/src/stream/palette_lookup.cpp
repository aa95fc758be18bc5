#include "stream/palette_lookup.hpp"

namespace qubra {

namespace {
// Palette numbers are small in real files; a hostile one must not size the table.
constexpr std::int32_t kMaxTableSize = 1 << 16;
}  // namespace

PaletteLookup::PaletteLookup(Palette palette) : palette_(std::move(palette)) {
    for (const auto& [id, state] : palette_) {
        if (id < 0 || id >= kMaxTableSize) continue;
        const auto index = static_cast<std::size_t>(id);
        if (index >= table_.size()) {
            table_.resize(index + 1);
            air_.resize(index + 1, 0);
        }
        table_[index] = state;
        air_[index] = state->is_air() ? 1 : 0;
    }
}

const BlockStateRef* PaletteLookup::find_slow(std::int32_t id) const {
    const auto found = palette_.find(id);
    return found == palette_.end() ? nullptr : &found->second;
}

}  // namespace qubra
