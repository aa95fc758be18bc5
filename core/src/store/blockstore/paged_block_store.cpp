/*
 * Stores the blocks of a box in cubic pages of 32-bit cells. A page is created on first write and
 * found through a hash map keyed by page coordinates. Each distinct state gets a local id once,
 * which is its index in palette_. A cell holds that id plus one, so 0 means empty. Shifting a
 * position gives its page and masking gives its cell, so negative positions need no offset. Writes
 * pass _expand_or_throw before touching a page, and a one-entry cache of the last page found
 * serves runs of nearby accesses.
 */
#include "store/blockstore/paged_block_store.hpp"

#include <algorithm>
#include <bit>

#include "common/boundary_iterator.hpp"

namespace qubra {

namespace {

constexpr std::size_t kInitialPageCapacity = 1024;
// Pages grow with the box up to 128 cells per axis (8 MiB a page) and no further, so that
// a single block in a huge, nearly empty box cannot allocate gigabytes.
constexpr std::uint32_t kMaxPageSize = 128;

// Aims at eight pages per axis, each at least 8 and at most kMaxPageSize cells wide, rounded up to
// a power of two so that shifts and masks replace division: 100 gives 12 then 16, 5 gives 8, and
// 2000 gives 250, 256, then 128.
std::uint32_t page_size_for(std::uint32_t size) {
    return std::min(std::bit_ceil(std::max<std::uint32_t>(size / 8, 8)), kMaxPageSize);
}

std::unexpected<std::string> out_of_bounds() {
    return std::unexpected(std::string("Position out of bounds"));
}

}  // namespace

std::size_t PagedBlockStore::PageKeyHash::operator()(const PageKey& key) const {
    // Coordinates are widened through uint32_t so that negative page keys mix without sign
    // extension; the final xor folds high bits into the low ones.
    std::uint64_t h = static_cast<std::uint32_t>(key.x);
    h = h * 0x9E3779B97F4A7C15ULL + static_cast<std::uint32_t>(key.y);
    h = h * 0x9E3779B97F4A7C15ULL + static_cast<std::uint32_t>(key.z);
    return static_cast<std::size_t>(h ^ (h >> 29));
}

PagedBlockStore::PagedBlockStore(const Boundary& boundary, bool fixed)
    : boundary_(boundary), fixed_(fixed) {
    const std::array<std::uint32_t, 3> sizes = {boundary.d_x, boundary.d_y, boundary.d_z};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        page_size_[axis] = page_size_for(sizes[axis]);
        // Page sizes are powers of two, so the count of trailing zeros is the shift and size - 1
        // is the mask of the offset within a page.
        page_shift_[axis] = static_cast<std::uint32_t>(std::countr_zero(page_size_[axis]));
        page_mask_[axis] = page_size_[axis] - 1;
    }
    pages_.reserve(kInitialPageCapacity);
}

std::unique_ptr<PagedBlockStore> PagedBlockStore::new_for_boundary(const Boundary& boundary) {
    return std::unique_ptr<PagedBlockStore>(new PagedBlockStore(boundary, true));
}

std::unique_ptr<PagedBlockStore> PagedBlockStore::new_resizable_for_boundary(
    const Boundary& boundary) {
    return std::unique_ptr<PagedBlockStore>(new PagedBlockStore(boundary, false));
}

bool PagedBlockStore::contains(const BlockPosition& position) const {
    return boundary_.contains(position);
}

std::unique_ptr<PositionIterator> PagedBlockStore::iter(AxisOrder order) const {
    return std::make_unique<BoundaryIterator>(boundary_, order);
}

PagedBlockStore::PageKey PagedBlockStore::key_of(const BlockPosition& position) const {
    // Arithmetic shifts floor negative coordinates onto their page.
    return {position.x >> page_shift_[0], position.y >> page_shift_[1],
            position.z >> page_shift_[2]};
}

std::size_t PagedBlockStore::cell_index(const ArrayPage& page,
                                        const BlockPosition& position) const {
    // Masking keeps the low bits of two's complement, so with 16-cell pages x = -1 is offset 15 of
    // page -1.
    return static_cast<std::size_t>(
        page.index_of(static_cast<std::uint32_t>(position.x) & page_mask_[0],
                      static_cast<std::uint32_t>(position.y) & page_mask_[1],
                      static_cast<std::uint32_t>(position.z) & page_mask_[2]));
}

std::int32_t PagedBlockStore::local_coordinate(std::int32_t coordinate, std::size_t axis) const {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(coordinate) & page_mask_[axis]);
}

ArrayPage* PagedBlockStore::find_page(const PageKey& key) const {
    // Only hits are remembered, since a miss leaves the cache unchanged; the pointer stays valid
    // while its unique_ptr remains in the map.
    if (last_page_ != nullptr && last_key_ == key) return last_page_;
    const auto found = pages_.find(key);
    if (found == pages_.end()) return nullptr;
    last_key_ = key;
    last_page_ = found->second.get();
    return last_page_;
}

ArrayPage& PagedBlockStore::page_for_write(const PageKey& key) {
    if (ArrayPage* page = find_page(key)) return *page;
    auto page = std::make_unique<ArrayPage>(page_size_[0], page_size_[1], page_size_[2]);
    ArrayPage* raw = page.get();
    pages_.emplace(key, std::move(page));
    last_key_ = key;
    last_page_ = raw;
    return *raw;
}

const Page* PagedBlockStore::page_at(const BlockPosition& position) const {
    return find_page(key_of(position));
}

std::uint32_t PagedBlockStore::local_id_for(BlockStateRef state) {
    const auto found = state_ids_.find(state);
    if (found != state_ids_.end()) return found->second;
    // A new state's id is the palette size before the push, so ids stay dense from 0, and a state
    // already seen keeps its first id.
    const auto id = static_cast<std::uint32_t>(palette_.size());
    palette_.push_back(state);
    state_ids_.emplace(std::move(state), id);
    return id;
}

std::expected<std::optional<std::uint32_t>, std::string> PagedBlockStore::local_id_at(
    const BlockPosition& position) const {
    if (!boundary_.contains(position)) return out_of_bounds();
    const ArrayPage* page = find_page(key_of(position));
    if (page == nullptr) return std::nullopt;
    const std::uint32_t cell = page->cell(cell_index(*page, position));
    // A missing page and a zero cell both read as empty.
    if (cell == 0) return std::nullopt;
    return cell - 1;
}

std::expected<void, std::string> PagedBlockStore::set_local_id_at(const BlockPosition& position,
                                                                  std::uint32_t local_id) {
    if (auto expanded = _expand_or_throw(position); !expanded) return expanded;
    store_local_id(position, local_id);
    return {};
}

void PagedBlockStore::store_local_id(const BlockPosition& position, std::uint32_t local_id) {
    ArrayPage& page = page_for_write(key_of(position));
    page.set_cell(cell_index(page, position), local_id + 1);
}

std::expected<std::optional<BlockStateRef>, std::string> PagedBlockStore::block_at(
    const BlockPosition& position) const {
    const auto id = local_id_at(position);
    if (!id) return std::unexpected(id.error());
    // set_local_id_at does not check ids against the palette, so an id past its end reads as
    // empty.
    if (!*id || **id >= palette_.size()) return std::nullopt;
    return palette_[**id];
}

std::expected<void, std::string> PagedBlockStore::set_block_at(const BlockPosition& position,
                                                               BlockStateRef state) {
    if (auto expanded = _expand_or_throw(position); !expanded) return expanded;
    store_local_id(position, local_id_for(std::move(state)));
    return {};
}

std::expected<void, std::string> PagedBlockStore::remove_block_at(const BlockPosition& position) {
    if (auto expanded = _expand_or_throw(position); !expanded) return expanded;
    const PageKey key = key_of(position);
    ArrayPage* page = find_page(key);
    // A page that was never written holds no block, so removal there succeeds unchanged; inside a
    // page, erase reports an empty cell as an error.
    if (page == nullptr) return {};
    return page->erase(local_coordinate(position.x, 0), local_coordinate(position.y, 1),
                       local_coordinate(position.z, 2));
}

}  // namespace qubra
