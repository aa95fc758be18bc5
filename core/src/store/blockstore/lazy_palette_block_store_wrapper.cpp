/*
 * Wraps a PagedBlockStore whose palette holds placeholder "unknown" states, each carrying a
 * temporary id in its "id" property, and maps them to real states once set_actual_palette()
 * supplies a palette keyed by temp id. On writes, temp ids in [0, 1 << 20) have their local
 * palette id cached in local_by_temp_id_; other ids set the placeholder state directly.
 * temp_states_ holds one placeholder per temp id. On reads, block_at() parses the temp id back out
 * of the stored state's first property and looks it up; the outcome is memoized per local id in
 * resolutions_, which set_actual_palette() clears.
 */
#include "store/blockstore/lazy_palette_block_store_wrapper.hpp"

#include <cstdint>
#include <limits>

namespace qubra {

namespace {

// Marks a cache slot whose temp id has no local id yet.
constexpr std::uint32_t kNoLocalId = std::numeric_limits<std::uint32_t>::max();
// Temporary ids below this use the direct cache; others (rare) take the placeholder path.
constexpr std::int32_t kDirectCacheLimit = 1 << 20;

// Strict signed 32-bit decimal: an optional sign, then one or more digits and nothing else.
std::optional<std::int32_t> parse_temp_id(std::string_view text) {
    // For example, "-2147483648" is accepted, while "2147483648", "", "+" and "12a" are rejected.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // The negative side allows one more: its limit is 2147483648.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT32_MIN) : INT32_MAX;
    std::int64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        // The check runs after each digit, so magnitude stays below 10 times the limit and never
        // overflows int64.
        if (magnitude > limit) return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace

LazyPaletteBlockStoreWrapper::LazyPaletteBlockStoreWrapper(std::unique_ptr<PagedBlockStore> store)
    : block_store_(std::move(store)) {}

LazyPaletteBlockStoreWrapper LazyPaletteBlockStoreWrapper::empty_fixed_from_size(
    std::uint32_t d_x, std::uint32_t d_y, std::uint32_t d_z) {
    return LazyPaletteBlockStoreWrapper(
        PagedBlockStore::new_for_boundary(Boundary(0, 0, 0, d_x, d_y, d_z)));
}

BlockStateRef LazyPaletteBlockStoreWrapper::temp_state_from_temp_id(std::int32_t temp_id) {
    auto [entry, inserted] = temp_states_.try_emplace(temp_id);
    // The placeholder is created on the first use of a temp id and reused afterwards; its "id"
    // property is what resolve() parses back.
    if (inserted) entry->second = BlockState::create("unknown", {{"id", std::to_string(temp_id)}});
    return entry->second;
}

std::uint32_t LazyPaletteBlockStoreWrapper::local_id_of_temp_id(std::int32_t temp_id) {
    // Callers pass only ids in [0, kDirectCacheLimit), so the cache grows to at most 1 << 20
    // entries.
    const auto index = static_cast<std::size_t>(temp_id);
    if (index >= local_by_temp_id_.size()) local_by_temp_id_.resize(index + 1, kNoLocalId);
    std::uint32_t& local_id = local_by_temp_id_[index];
    // local_id_for() runs once per temp id; later writes of the same id reuse the cached local id.
    if (local_id == kNoLocalId)
        local_id = block_store_->local_id_for(temp_state_from_temp_id(temp_id));
    return local_id;
}

std::expected<void, std::string> LazyPaletteBlockStoreWrapper::set_unknown_block(
    const BlockPosition& position, std::int32_t temp_id) {
    // Negative or large ids skip the cache and set the shared placeholder state.
    if (temp_id < 0 || temp_id >= kDirectCacheLimit) {
        return block_store_->set_block_at(position, temp_state_from_temp_id(temp_id));
    }
    // Check the bounds first so that a rejected write adds nothing to the palette.
    if (!block_store_->contains(position)) return block_store_->_expand_or_throw(position);
    return block_store_->set_local_id_at(position, local_id_of_temp_id(temp_id));
}

std::expected<void, std::string> LazyPaletteBlockStoreWrapper::set_unknown_block_at(
    std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t temp_id) {
    return set_unknown_block({x, y, z}, temp_id);
}

void LazyPaletteBlockStoreWrapper::set_actual_palette(Palette palette) {
    actual_palette_ = std::move(palette);
    // The cleared memo makes each local id resolve again against the new palette.
    resolutions_.clear();
}

std::optional<std::int32_t> LazyPaletteBlockStoreWrapper::state_to_temp_id(
    const BlockStateRef& state) const {
    if (!actual_palette_) return std::nullopt;
    // This is a linear scan that tries pointer identity before value equality and returns the
    // first match in iteration order.
    for (const auto& [temp_id, candidate] : *actual_palette_) {
        if (candidate == state || *candidate == *state) return temp_id;
    }
    return std::nullopt;
}

const LazyPaletteBlockStoreWrapper::Resolution& LazyPaletteBlockStoreWrapper::resolve(
    std::uint32_t local_id) const {
    // Local ids added to the store's palette since the last resize get slots here.
    if (local_id >= resolutions_.size()) resolutions_.resize(block_store_->palette().size());
    Resolution& resolution = resolutions_[local_id];
    if (resolution.kind != Resolution::Kind::Unresolved) return resolution;
    const BlockState& stored = *block_store_->palette()[local_id];
    // A stored state with no properties carries no temp id and resolves as InvalidTempId.
    const auto temp_id = stored.properties().empty()
                             ? std::nullopt
                             : parse_temp_id(stored.properties().front().second);
    if (!temp_id) {
        resolution.kind = Resolution::Kind::InvalidTempId;
        return resolution;
    }
    // Only block_at() calls resolve(), and it has already checked that actual_palette_ is set.
    const auto found = actual_palette_->find(*temp_id);
    if (found == actual_palette_->end()) {
        resolution.kind = Resolution::Kind::NotInPalette;
        return resolution;
    }
    resolution.kind = Resolution::Kind::State;
    resolution.state = found->second;
    return resolution;
}

std::expected<std::optional<BlockStateRef>, std::string> LazyPaletteBlockStoreWrapper::block_at(
    const BlockPosition& position) const {
    if (!actual_palette_) {
        return std::unexpected(std::string("Can not access blocks if palette is not provided"));
    }
    const auto local_id = block_store_->local_id_at(position);
    if (!local_id) return std::unexpected(local_id.error());
    // A position with no local id holds no block.
    if (!*local_id) return std::nullopt;
    const Resolution& resolution = resolve(**local_id);
    switch (resolution.kind) {
        case Resolution::Kind::State:
            return resolution.state;
        case Resolution::Kind::InvalidTempId:
            return std::unexpected(std::string("Invalid temporary ID"));
        // This case is NotInPalette, the only remaining kind that resolve() returns.
        default:
            return std::unexpected(std::string("Temporary ID not found in actual palette"));
    }
}

bool LazyPaletteBlockStoreWrapper::contains(const BlockPosition& position) const {
    return block_store_->contains(position);
}

std::unique_ptr<PositionIterator> LazyPaletteBlockStoreWrapper::iter(AxisOrder order) const {
    return block_store_->iter(order);
}

}  // namespace qubra
