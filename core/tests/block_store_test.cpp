/*
 * Checks PagedBlockStore, which maps positions onto pages whose sides follow the box size, keeps a
 * palette of distinct states and stores palette indexes in ArrayPage cells, and
 * LazyPaletteBlockStoreWrapper, which writes placeholder states for integer temporary IDs and
 * resolves them through a palette given before or after the writes. The store tests cover page
 * sizing, sparse allocation, deduplication, bounds and erase messages, cell addressing, iteration,
 * batch insertion and growth; the wrapper tests cover translation order, read errors, ID ranges
 * and the strict parsing of IDs held in placeholders.
 */
#include <gtest/gtest.h>

#include <vector>

#include "store/blockstore/lazy_palette_block_store_wrapper.hpp"
#include "store/blockstore/paged_block_store.hpp"

namespace qubra {
namespace {

BlockStateRef state(const std::string& name) {
    return BlockState::create(name, {});
}

// A 10x100x1024 box gets sides 8, 16 and 128. The table shows the side doubling each time the box
// side reaches a power of two plus 8 (72, 136, 264, 520), from 8 up to a cap of 128.
TEST(PagedBlockStore, PageSizes) {
    const auto store = PagedBlockStore::new_for_boundary(Boundary(0, 0, 0, 10, 100, 1024));
    EXPECT_EQ(store->page_size(), (std::array<std::uint32_t, 3>{8, 16, 128}));
    const struct {
        std::uint32_t size, page;
    } cases[] = {{0, 8},    {71, 8},   {72, 16},   {135, 16},   {136, 32},   {263, 32},
                 {264, 64}, {519, 64}, {520, 128}, {1031, 128}, {1032, 128}, {65535, 128}};
    for (const auto& c : cases) {
        EXPECT_EQ(
            PagedBlockStore::new_for_boundary(Boundary(0, 0, 0, c.size, 1, 1))->page_size()[0],
            c.page)
            << c.size;
    }
}

// One block in a huge box allocates one bounded page, not a page sized from the box.
TEST(PagedBlockStore, HugeSparseBoxStaysSmall) {
    // A 65535x65535x1 box; an unwritten cell reads back as an empty optional rather than an error.
    auto store = PagedBlockStore::new_for_boundary(Boundary(0, 0, 0, 65535, 65535, 1));
    ASSERT_TRUE(store->set_block_at({65534, 65534, 0}, state("minecraft:stone")));
    EXPECT_EQ(store->block_at({65534, 65534, 0}).value().value()->name(), "minecraft:stone");
    EXPECT_EQ(store->block_at({0, 0, 0}).value(), std::nullopt);
}

TEST(PagedBlockStore, DeduplicatesStatesAndOverwrites) {
    auto store = PagedBlockStore::new_for_boundary(Boundary(0, 0, 0, 16, 16, 16));
    ASSERT_TRUE(store->set_block_at({1, 1, 1}, state("minecraft:stone")));
    ASSERT_TRUE(store->set_block_at({2, 2, 2}, state("minecraft:stone")));
    // Both writes of stone share one palette entry, and the two reads return the same object.
    EXPECT_EQ(store->palette().size(), 1U);
    EXPECT_EQ(store->block_at({1, 1, 1}).value()->get(), store->block_at({2, 2, 2}).value()->get());

    // nnz counts the page's occupied cells; overwriting an occupied cell must leave it unchanged.
    const std::uint32_t before = store->page_at({1, 1, 1})->nnz();
    ASSERT_TRUE(store->set_block_at({1, 1, 1}, state("minecraft:dirt")));
    EXPECT_EQ(store->page_at({1, 1, 1})->nnz(), before);
    EXPECT_EQ(store->block_at({1, 1, 1}).value().value()->name(), "minecraft:dirt");
}

// Reads and writes report out-of-bounds positions with different messages; the size is exclusive,
// so x=4 is outside a box of side 4.
TEST(PagedBlockStore, BoundsMessages) {
    auto store = PagedBlockStore::new_for_boundary(Boundary(0, 0, 0, 4, 4, 4));
    EXPECT_EQ(store->block_at({0, 0, 0}).value(), std::nullopt);
    EXPECT_EQ(store->block_at({4, 0, 0}).error(), "Position out of bounds");
    EXPECT_EQ(store->set_block_at({0, -1, 0}, state("a")).error(),
              "Position out of bounds and store is not resizable");
    EXPECT_EQ(store->remove_block_at({0, 0, 9}).error(),
              "Position out of bounds and store is not resizable");
    // Bounds are checked before the state enters the palette, so a rejected write leaves it empty.
    EXPECT_TRUE(store->palette().empty()) << "a rejected write must not touch the palette";
    EXPECT_FALSE(store->resizable());
}

// A box from -16 with side 32 spans both signs; each position gets its own name, so two positions
// sharing a cell would make one read return the other's name.
TEST(PagedBlockStore, NegativeCoordinatesLandOnSeparateCells) {
    auto store = PagedBlockStore::new_for_boundary(Boundary(-16, -16, -16, 32, 32, 32));
    const std::vector<BlockPosition> positions = {{-1, -1, -1}, {0, 0, 0}, {0, 8, -8}, {0, 0, -8}};
    for (std::size_t i = 0; i < positions.size(); ++i) {
        ASSERT_TRUE(store->set_block_at(positions[i], state("s" + std::to_string(i))));
    }
    for (std::size_t i = 0; i < positions.size(); ++i) {
        EXPECT_EQ(store->block_at(positions[i]).value().value()->name(), "s" + std::to_string(i));
    }
}

TEST(PagedBlockStore, Remove) {
    auto store = PagedBlockStore::new_for_boundary(Boundary(0, 0, 0, 32, 32, 32));
    // Erasing where no page exists yet succeeds, but erasing an empty cell inside an existing page
    // is an error.
    EXPECT_TRUE(store->remove_block_at({20, 20, 20}).has_value()) << "no page there yet";
    ASSERT_TRUE(store->set_block_at({1, 1, 1}, state("a")));
    EXPECT_EQ(store->remove_block_at({2, 1, 1}).error(), "No block to erase at given coordinates");
    EXPECT_TRUE(store->remove_block_at({1, 1, 1}).has_value());
    EXPECT_EQ(store->block_at({1, 1, 1}).value(), std::nullopt);
    EXPECT_EQ(store->page_at({1, 1, 1})->nnz(), 0U);
    // Erasing does not prune the palette: the removed state's entry stays.
    EXPECT_EQ(store->palette().size(), 1U);
}

// Writing, reading and erasing must address the same cell; pages of unequal sides make any
// mix-up of the axes land on another cell.
TEST(PagedBlockStore, SetReadAndRemoveAgreeOnTheCell) {
    // The 10x100x200 box gets pages of 8x16x32; these positions step along each axis alone and
    // reach the last cell of each page side.
    const BlockPosition positions[] = {{1, 0, 0},  {0, 1, 0},  {0, 0, 1}, {7, 0, 0},
                                       {0, 15, 0}, {0, 0, 31}, {3, 5, 7}, {7, 15, 31}};
    for (const BlockPosition& position : positions) {
        SCOPED_TRACE(testing::Message() << position.x << ", " << position.y << ", " << position.z);
        auto store = PagedBlockStore::new_for_boundary(Boundary(0, 0, 0, 10, 100, 200));
        ASSERT_EQ(store->page_size(), (std::array<std::uint32_t, 3>{8, 16, 32}));
        ASSERT_TRUE(store->set_block_at(position, state("minecraft:stone")));
        const Page& page = *store->page_at(position);
        // load yields the palette index, and stone as the only state is index 0.
        EXPECT_EQ(page.load(position.x, position.y, position.z), 0U);
        EXPECT_TRUE(store->remove_block_at(position).has_value());
        EXPECT_FALSE(store->block_at(position).value().has_value());
        EXPECT_EQ(page.nnz(), 0U);
    }
}

// In XYZ order z runs fastest, so (1,0,0) precedes (1,0,2) though dirt was written last; the three
// air states and the empty cells are left out.
TEST(PagedBlockStore, IterateBlocksSkipsAirAndEmpty) {
    auto store = PagedBlockStore::new_for_boundary(Boundary(0, 0, 0, 2, 1, 3));
    ASSERT_TRUE(store->set_block_at({0, 0, 0}, state("minecraft:air")));
    ASSERT_TRUE(store->set_block_at({0, 0, 1}, state("minecraft:cave_air")));
    ASSERT_TRUE(store->set_block_at({0, 0, 2}, state("minecraft:void_air")));
    ASSERT_TRUE(store->set_block_at({1, 0, 2}, state("minecraft:stone")));
    ASSERT_TRUE(store->set_block_at({1, 0, 0}, state("minecraft:dirt")));
    auto blocks = store->iterate_blocks(AxisOrder::XYZ);
    std::vector<std::pair<BlockPosition, std::string>> seen;
    while (auto block = blocks->next())
        seen.emplace_back(block->position, block->state->name());
    EXPECT_EQ(seen, (std::vector<std::pair<BlockPosition, std::string>>{
                        {{1, 0, 0}, "minecraft:dirt"}, {{1, 0, 2}, "minecraft:stone"}}));
}

// Starting at index 1 skips the first block; insertion stops at the failing block at index 2, so
// the write at index 1 stays and the block at index 3 is not in the store.
TEST(PagedBlockStore, InsertStopsAtFirstError) {
    auto store = PagedBlockStore::new_for_boundary(Boundary(0, 0, 0, 2, 2, 2));
    const std::vector<Block> blocks = {{{9, 9, 9}, state("skipped")},
                                       {{0, 0, 0}, state("a")},
                                       {{5, 0, 0}, state("bad")},
                                       {{1, 1, 1}, state("never")}};
    EXPECT_EQ(store->insert(blocks, 1, 3).error(),
              "Position out of bounds and store is not resizable");
    EXPECT_EQ(store->block_at({0, 0, 0}).value().value()->name(), "a");
    EXPECT_EQ(store->block_at({1, 1, 1}).value(), std::nullopt);
}

// Writing x=10 grows the x side from 4 to 11. Reaching x=-1020 would make the x span -1020 to 10,
// 1031 cells, over the 1024 limit, so the write fails and the boundary stays as it was.
TEST(PagedBlockStore, ResizableGrowthAndLimit) {
    auto store = PagedBlockStore::new_resizable_for_boundary(Boundary(0, 0, 0, 4, 4, 4));
    ASSERT_TRUE(store->set_block_at({10, 0, 0}, state("a")));
    EXPECT_EQ(store->boundary(), Boundary(0, 0, 0, 11, 4, 4));
    EXPECT_EQ(store->set_block_at({-1020, 0, 0}, state("b")).error(),
              "Cannot expand boundary beyond 1024 in any dimension");
    EXPECT_EQ(store->boundary(), Boundary(0, 0, 0, 11, 4, 4));
    EXPECT_EQ(store->block_at({10, 0, 0}).value().value()->name(), "a");
}

// An 8x8x8 page takes local coordinates 0 to 7; load turns an out-of-range cell into an empty
// optional, while store and erase report it with the coordinates. Value 0 is a real entry and
// counts toward nnz.
TEST(ArrayPage, Messages) {
    ArrayPage page(8, 8, 8);
    EXPECT_EQ(page.load(8, 8, 8), std::nullopt);
    EXPECT_EQ(page.store(0, 0, 8, 1).error(), "Out of bounds: (0, 0, 8)");
    EXPECT_EQ(page.erase(-1, 0, 0).error(), "Out of bounds: (-1, 0, 0)");
    EXPECT_EQ(page.erase(1, 0, 0).error(), "No block to erase at given coordinates");
    ASSERT_TRUE(page.store(1, 2, 3, 0));
    EXPECT_EQ(page.load(1, 2, 3), 0U);
    EXPECT_EQ(page.nnz(), 1U);
}

// Cells are laid out with x fastest and z slowest, through the checked and unchecked paths alike.
TEST(ArrayPage, CellLayout) {
    // index_of is lx + 2 * (ly + 3 * lz) for a 2x3x4 page; (1, 2, 3) gives 1 + 2 * (2 + 9) = 23.
    const struct {
        std::int32_t lx, ly, lz;
        std::size_t index;
    } cases[] = {{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 6}, {1, 2, 3, 23}, {1, 0, 2, 13}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lx << ", " << c.ly << ", " << c.lz);
        ArrayPage stored(2, 3, 4);
        EXPECT_EQ(stored.index_of(c.lx, c.ly, c.lz), c.index);
        // Cells hold the stored value plus one: storing 4 leaves 5 in the cell, and setting 5
        // directly reads back as 4.
        ASSERT_TRUE(stored.store(c.lx, c.ly, c.lz, 4));
        EXPECT_EQ(stored.cell(c.index), 5U);

        ArrayPage set(2, 3, 4);
        set.set_cell(c.index, 5);
        EXPECT_EQ(set.load(c.lx, c.ly, c.lz), 4U);
        // A cell set directly counts as occupied, since erasing it succeeds and brings nnz to 0.
        EXPECT_TRUE(set.erase(c.lx, c.ly, c.lz).has_value());
        EXPECT_EQ(set.nnz(), 0U);
    }
}

// Each test gets a fresh fixed 4x4x4 wrapper with no palette, and a stone state.
class LazyPalette : public testing::Test {
  protected:
    LazyPaletteBlockStoreWrapper store =
        LazyPaletteBlockStoreWrapper::empty_fixed_from_size(4, 4, 4);
    const BlockStateRef stone = state("minecraft:stone");
};

// set_unknown_block takes a position and set_unknown_block_at takes coordinates; a read resolves
// the ID whether the palette came before or after the write.
TEST_F(LazyPalette, TranslatesWhicheverComesFirst) {
    ASSERT_TRUE(store.set_unknown_block({1, 2, 3}, 7));
    store.set_actual_palette({{7, stone}});
    EXPECT_EQ(store.block_at({1, 2, 3}).value()->get(), stone.get());

    auto other = LazyPaletteBlockStoreWrapper::empty_fixed_from_size(4, 4, 4);
    other.set_actual_palette({{7, stone}});
    ASSERT_TRUE(other.set_unknown_block_at(1, 2, 3, 7));
    EXPECT_EQ(other.block_at({1, 2, 3}).value()->get(), stone.get());
}

TEST_F(LazyPalette, ReadMessages) {
    // Without a palette every read fails with the same message, out of bounds or not, so that
    // check comes before the bounds check.
    EXPECT_EQ(store.block_at({0, 0, 0}).error(),
              "Can not access blocks if palette is not provided");
    EXPECT_EQ(store.block_at({9, 0, 0}).error(),
              "Can not access blocks if palette is not provided");
    ASSERT_TRUE(store.set_unknown_block({0, 0, 1}, 5));
    store.set_actual_palette({{7, stone}});
    // Once a palette exists, an empty cell reads as nothing and an ID missing from the palette is
    // an error.
    EXPECT_EQ(store.block_at({0, 0, 0}).value(), std::nullopt);
    EXPECT_EQ(store.block_at({9, 0, 0}).error(), "Position out of bounds");
    EXPECT_EQ(store.block_at({0, 0, 1}).error(), "Temporary ID not found in actual palette");
}

TEST_F(LazyPalette, IdsOfEveryRange) {
    // IDs across the int32 range; x % 4 and x / 4 lay the seven of them over rows y=0 and y=1 of
    // the z=0 layer.
    const std::int32_t ids[] = {-3, 0, 4, 70000, 5'000'000, INT32_MAX, INT32_MIN};
    LazyPaletteBlockStoreWrapper::Palette palette;
    std::int32_t x = 0;
    for (const std::int32_t id : ids) {
        ASSERT_TRUE(store.set_unknown_block_at(x % 4, x / 4, 0, id));
        palette[id] = state("s" + std::to_string(id));
        ++x;
    }
    store.set_actual_palette(palette);
    x = 0;
    for (const std::int32_t id : ids) {
        EXPECT_EQ(store.block_at({x % 4, x / 4, 0}).value().value()->name(),
                  "s" + std::to_string(id));
        ++x;
    }
    // The placeholder for an ID carries it as a decimal 'id' property.
    EXPECT_EQ(store.temp_state_from_temp_id(-3)->properties(), (Properties{{"id", "-3"}}));
}

TEST_F(LazyPalette, OnePlaceholderPerId) {
    ASSERT_TRUE(store.set_unknown_block({0, 0, 0}, 4));
    ASSERT_TRUE(store.set_unknown_block({1, 0, 0}, 4));
    // Both writes of ID 4 share one placeholder, which is the single palette entry of the
    // underlying store.
    EXPECT_EQ(store.block_store().palette().size(), 1U);
    EXPECT_EQ(store.temp_state_from_temp_id(4).get(), store.temp_state_from_temp_id(4).get());
    EXPECT_EQ(store.block_store().palette()[0].get(), store.temp_state_from_temp_id(4).get());
}

TEST_F(LazyPalette, SecondPaletteReplacesFirst) {
    ASSERT_TRUE(store.set_unknown_block({0, 0, 0}, 1));
    ASSERT_TRUE(store.set_unknown_block({1, 0, 0}, 2));
    store.set_actual_palette({{1, stone}, {2, stone}});
    EXPECT_TRUE(store.block_at({1, 0, 0}).has_value());
    // A second palette replaces the first instead of merging: ID 2 is gone from it.
    store.set_actual_palette({{1, state("minecraft:dirt")}});
    EXPECT_EQ(store.block_at({0, 0, 0}).value().value()->name(), "minecraft:dirt");
    EXPECT_EQ(store.block_at({1, 0, 0}).error(), "Temporary ID not found in actual palette");
}

TEST_F(LazyPalette, StateToTempId) {
    EXPECT_EQ(store.state_to_temp_id(BlockState::air_arc()), std::nullopt);
    // A separately created air state is found through the shared air object, so the lookup does
    // not need the very object held in the palette.
    store.set_actual_palette({{3, stone}, {9, state("minecraft:air")}});
    EXPECT_EQ(store.state_to_temp_id(BlockState::air_arc()), 9);
    EXPECT_EQ(store.state_to_temp_id(state("minecraft:dirt")), std::nullopt);
}

TEST_F(LazyPalette, SizeAndWriteBounds) {
    // In a 3x2x1 box (2, 1, 0) is the last cell and z=1 is already outside; a negative ID is
    // accepted.
    auto small = LazyPaletteBlockStoreWrapper::empty_fixed_from_size(3, 2, 1);
    EXPECT_TRUE(small.set_unknown_block_at(2, 1, 0, 1));
    EXPECT_EQ(small.set_unknown_block_at(3, 0, 0, 1).error(),
              "Position out of bounds and store is not resizable");
    EXPECT_EQ(small.set_unknown_block_at(0, 0, 0, -1).has_value(), true);
    EXPECT_EQ(small.set_unknown_block_at(0, 0, 1, -1).error(),
              "Position out of bounds and store is not resizable");
}

// Placeholders written by hand through the underlying store exercise the id parser.
TEST(LazyPaletteTempIds, StrictDecimalParsing) {
    // The parser accepts one optional sign, leading zeros and the full int32 range, and rejects
    // empty text, a lone or doubled sign, trailing spaces, hex and values one past either limit.
    const struct {
        std::string value;
        bool valid;
    } cases[] = {{"5", true},           {"+5", true},          {"-5", true},
                 {"007", true},         {"", false},           {"+", false},
                 {"-", false},          {"+-5", false},        {"5 ", false},
                 {"0x5", false},        {"2147483647", true},  {"2147483648", false},
                 {"-2147483648", true}, {"-2147483649", false}};
    for (const auto& c : cases) {
        // Reach the parser through a placeholder whose value is the case's text.
        auto store = LazyPaletteBlockStoreWrapper::empty_fixed_from_size(1, 1, 1);
        const auto placeholder = BlockState::create("unknown", {{"id", c.value}});
        // const_cast reaches the underlying store so a placeholder with any 'id' text can be
        // written directly.
        auto& raw = const_cast<PagedBlockStore&>(store.block_store());
        ASSERT_TRUE(raw.set_block_at({0, 0, 0}, placeholder));
        // The palette holds every value a valid case parses to, such as 7 from '007', so only a
        // parse failure can make the read fail.
        store.set_actual_palette({{5, state("five")},
                                  {7, state("seven")},
                                  {0, state("zero")},
                                  {INT32_MAX, state("max")},
                                  {INT32_MIN, state("min")},
                                  {-5, state("minus five")}});
        const auto result = store.block_at({0, 0, 0});
        if (c.valid) {
            EXPECT_TRUE(result.has_value()) << c.value;
        } else {
            ASSERT_FALSE(result.has_value()) << c.value;
            EXPECT_EQ(result.error(), "Invalid temporary ID") << c.value;
        }
    }
    // A state with no 'id' property at all also counts as an invalid ID.
    auto store = LazyPaletteBlockStoreWrapper::empty_fixed_from_size(1, 1, 1);
    ASSERT_TRUE(const_cast<PagedBlockStore&>(store.block_store())
                    .set_block_at({0, 0, 0}, state("no properties")));
    store.set_actual_palette({});
    EXPECT_EQ(store.block_at({0, 0, 0}).error(), "Invalid temporary ID");
}

}  // namespace
}  // namespace qubra
