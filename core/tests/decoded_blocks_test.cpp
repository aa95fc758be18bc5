#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "common/state_text.hpp"
#include "decoded/block_arrays.hpp"
#include "decoded/var_int_census.hpp"

namespace qubra {
namespace {

constexpr AxisOrder kOrders[] = {AxisOrder::XYZ, AxisOrder::XZY, AxisOrder::YXZ,
                                 AxisOrder::YZX, AxisOrder::ZXY, AxisOrder::ZYX};

// A box away from the origin with a different size per axis, so that a swapped axis shows.
const Boundary kBox(-1, 5, 2, 2, 3, 4);

PaletteLookup palette() {
    return PaletteLookup({
        {0, BlockState::air_arc()},
        {1, BlockState::create("minecraft:b", {})},
        {2, BlockState::create("minecraft:a", {{"x", "1"}})},
        {7, BlockState::create("minecraft:a", {{"x", "1"}})},  // the same text as 2
        {9, BlockState::create("minecraft:cave_air", {})},
        {70000, BlockState::create("minecraft:c", {})},  // beyond the look-up tables
    });
}

// Offset of a position in a grid laid out in `order` over kBox.
std::uint64_t grid_offset(const BlockPosition& p, AxisOrder order) {
    const std::array<std::uint64_t, 3> offsets = {static_cast<std::uint64_t>(p.x - kBox.min_x),
                                                  static_cast<std::uint64_t>(p.y - kBox.min_y),
                                                  static_cast<std::uint64_t>(p.z - kBox.min_z)};
    const std::array<std::uint64_t, 3> sizes = {kBox.d_x, kBox.d_y, kBox.d_z};
    std::uint64_t offset = 0;
    for (const std::uint8_t axis : axes_of(order))
        offset = offset * sizes[axis] + offsets[axis];
    return offset;
}

// Every way out of the blocks agrees: the block reads, the grid in each order and the list.
void expect_arrays_match_reads(const std::function<DecodedBlocks()>& make) {
    DecodedBlocks reading = make();
    Batch blocks;
    while (!reading.read(blocks, 5).is_end()) {
    }
    for (const AxisOrder order : kOrders) {
        SCOPED_TRACE(static_cast<int>(order));
        DecodedBlocks decoded = make();
        const BlockArrays arrays = decoded.take_arrays().value();
        std::vector<std::string> texts;
        for (const BlockStateRef& state : arrays.states())
            texts.push_back(state_text(*state));
        EXPECT_EQ(texts, (std::vector<std::string>{"minecraft:air[]", "minecraft:a[x=1]",
                                                   "minecraft:b[]", "minecraft:c[]"}));
        EXPECT_EQ(arrays.count(), blocks.size());
        std::vector<std::uint16_t> grid(kBox.volume(), 99);
        arrays.fill_grid(order, grid.data());
        std::vector<std::uint16_t> expected(kBox.volume(), 0);
        for (const Block& block : blocks) {
            const auto index = std::ranges::find(texts, state_text(*block.state)) - texts.begin();
            expected[grid_offset(block.position, order)] = static_cast<std::uint16_t>(index);
        }
        EXPECT_EQ(grid, expected);
        std::vector<std::int32_t> positions(3 * arrays.count());
        std::vector<std::int64_t> indices(arrays.count());
        arrays.fill_list(positions.data(), indices.data());
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const BlockPosition& p = blocks[i].position;
            EXPECT_EQ((BlockPosition{positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]}),
                      p);
            EXPECT_EQ(indices[i], expected[grid_offset(p, order)]);
        }
        Batch after;
        EXPECT_TRUE(decoded.read(after, 5).is_end()) << "nothing remains after the export";
    }
}

TEST(DecodedBlocks, DenseArraysMatchReads) {
    // Every number, air and empty included, along the walk of the box in YZX order.
    std::vector<std::int32_t> ids;
    const std::int32_t cycle[] = {1, DecodedBlocks::kEmpty, 2, 0, 7, 9, 70000};
    for (std::size_t i = 0; i + 3 < kBox.volume(); ++i)
        ids.push_back(cycle[i % 7]);  // a short list: the last positions stay empty
    expect_arrays_match_reads(
        [&] { return DecodedBlocks::dense(kBox, AxisOrder::YZX, palette(), ids); });
}

std::vector<std::uint8_t> var_ints(const std::vector<std::int32_t>& ids) {
    std::vector<std::uint8_t> bytes;
    for (const std::int32_t id : ids) {
        auto value = static_cast<std::uint32_t>(id);
        do {
            const auto low = static_cast<std::uint8_t>(value & 0x7F);
            value >>= 7;
            bytes.push_back(value != 0 ? low | 0x80 : low);
        } while (value != 0);
    }
    return bytes;
}

class LayersArrays : public ::testing::TestWithParam<std::vector<std::int32_t>> {};

// Runs of air (the run byte), numbers of several bytes and data that ends early, in a box
// mostly full and in one mostly empty (whose grids are made from its blocks alone).
INSTANTIATE_TEST_SUITE_P(
    Fill, LayersArrays,
    ::testing::Values(std::vector<std::int32_t>{1, 0, 0, 0, 2, 70000, 7, 9, 0, 1},
                      std::vector<std::int32_t>{1, 0, 0, 0, 0, 0, 9, 0, 0, 70000}));

TEST_P(LayersArrays, MatchReads) {
    const Boundary box(0, 0, 0, kBox.d_x, kBox.d_y, kBox.d_z);
    std::vector<std::int32_t> ids;
    const std::vector<std::int32_t>& cycle = GetParam();
    for (std::size_t i = 0; i + 5 < box.volume(); ++i)
        ids.push_back(cycle[i % cycle.size()]);
    const auto solid = static_cast<std::uint64_t>(
        std::ranges::count_if(ids, [](std::int32_t id) { return !palette().is_air(id); }));
    // Without counts the export counts the data itself; with them it takes the census's.
    const auto census = take_census(var_ints(ids), box.volume());
    ASSERT_TRUE(census.has_value());
    for (const bool counted : {false, true}) {
        SCOPED_TRACE(counted);
        const std::function<DecodedBlocks()> make = [&] {
            VarIntLayers layers(box, var_ints(ids), 0, solid);
            if (counted) layers.set_counts(census->counts);
            return DecodedBlocks::layers(palette(), std::move(layers));
        };
        Batch blocks;
        DecodedBlocks reading = make();
        while (!reading.read(blocks, 3).is_end()) {
        }
        // The layers hold x fastest, then z, then y; reads come in XYZ order.
        ASSERT_FALSE(blocks.empty());
        EXPECT_EQ(blocks.front().position, (BlockPosition{0, 0, 0}));
        for (const AxisOrder order : kOrders) {
            SCOPED_TRACE(static_cast<int>(order));
            const BlockArrays arrays = make().take_arrays().value();
            EXPECT_EQ(arrays.count(), blocks.size());
            std::vector<std::uint32_t> grid(box.volume(), 99);
            arrays.fill_grid(order, grid.data());
            std::vector<std::uint32_t> from_dense(box.volume(), 98);
            std::vector<std::int32_t> placed(box.volume(), DecodedBlocks::kEmpty);
            for (std::size_t i = 0; i < ids.size(); ++i) {
                // Walk index i of YZX to its XYZ index.
                const std::uint64_t x = i % box.d_x, z = i / box.d_x % box.d_z,
                                    y = i / (std::uint64_t{box.d_x} * box.d_z);
                placed[(x * box.d_y + y) * box.d_z + z] = ids[i];
            }
            DecodedBlocks::dense(box, AxisOrder::XYZ, palette(), placed)
                .take_arrays()
                .value()
                .fill_grid(order, from_dense.data());
            EXPECT_EQ(grid, from_dense);
            std::vector<std::int32_t> positions(3 * arrays.count());
            std::vector<std::uint8_t> indices(arrays.count());
            arrays.fill_list(positions.data(), indices.data());
            for (std::size_t i = 0; i < blocks.size(); ++i) {
                EXPECT_EQ(
                    (BlockPosition{positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]}),
                    blocks[i].position);
            }
        }
    }
}

TEST(DecodedBlocks, EntriesArraysMatchReadsAndTheLastEntryWins) {
    const std::vector<DecodedBlocks::Entry> entries = {
        {20, 1}, {3, 2}, {3, 70000}, {0, 7}, {23, 1}, {5, 9}, {11, 0}, {11, 2}, {20, 70000}};
    expect_arrays_match_reads(
        [&] { return DecodedBlocks::sparse(kBox, AxisOrder::ZXY, palette(), entries); });

    DecodedBlocks decoded = DecodedBlocks::sparse(kBox, AxisOrder::XYZ, palette(), entries);
    Batch blocks;
    while (!decoded.read(blocks, 1).is_end()) {
    }
    ASSERT_EQ(blocks.size(), 5U);  // 0, 3, 11, 20 and 23; position 5 holds cave air
    EXPECT_EQ(state_text(*blocks[1].state), "minecraft:c[]");
}

TEST(DecodedBlocks, ANumberWithoutStateFailsTheExportWhereverItIs) {
    std::vector<std::int32_t> ids(kBox.volume(), 1);
    ids.back() = 3;
    EXPECT_EQ(DecodedBlocks::dense(kBox, AxisOrder::XYZ, palette(), ids).take_arrays().error(),
              kTempIdNotFound);
    // -1 marks an empty position in a grid, but an entry names a state.
    for (const std::int32_t missing : {-5, DecodedBlocks::kEmpty, 3}) {
        SCOPED_TRACE(missing);
        const auto arrays =
            DecodedBlocks::sparse(kBox, AxisOrder::XYZ, palette(), {{0, 1}, {4, missing}})
                .take_arrays();
        ASSERT_FALSE(arrays.has_value());
        EXPECT_EQ(arrays.error(), kTempIdNotFound);
        // An entry overwritten by a later one is never looked up.
        EXPECT_TRUE(DecodedBlocks::sparse(kBox, AxisOrder::XYZ, palette(), {{4, missing}, {4, 1}})
                        .take_arrays()
                        .has_value());
    }
}

TEST(DecodedBlocks, AnEmptyAxisEmptiesAHugeBox) {
    // Billions of positions along x, none along y: no loop may walk x.
    const Boundary flat(0, 0, 0, 4'000'000'000U, 0, 1);
    const Boundary sponge_flat(0, 0, 0, 65535, 65535, 0);
    for (auto blocks : {DecodedBlocks::dense(flat, AxisOrder::YZX, palette(), {}),
                        DecodedBlocks::sparse(flat, AxisOrder::XYZ, palette(), {}),
                        DecodedBlocks::layers(palette(), VarIntLayers(sponge_flat, {}, 0, 0))}) {
        const BlockArrays arrays = blocks.take_arrays().value();
        EXPECT_EQ(arrays.count(), 0U);
        for (const AxisOrder order : kOrders)
            arrays.fill_grid(order, static_cast<std::uint8_t*>(nullptr));
        arrays.fill_list(static_cast<std::int32_t*>(nullptr), static_cast<std::uint8_t*>(nullptr));
    }
}

TEST(DecodedBlocks, BlocksReadBeforeTheExportAreLeftOut) {
    std::vector<std::int32_t> ids(kBox.volume(), 1);
    DecodedBlocks decoded = DecodedBlocks::dense(kBox, AxisOrder::XYZ, palette(), ids);
    Batch batch;
    ASSERT_EQ(decoded.read(batch, 10).appended(), 10U);
    const BlockArrays arrays = decoded.take_arrays().value();
    EXPECT_EQ(arrays.count(), kBox.volume() - 10);
    std::vector<std::uint8_t> grid(kBox.volume());
    arrays.fill_grid(AxisOrder::XYZ, grid.data());
    EXPECT_EQ(std::count(grid.begin(), grid.end(), 0), 10);
    EXPECT_EQ(grid[9], 0);
    EXPECT_EQ(grid[10], 1);
}

// The decoder's counts serve the export of a grid nothing was read from; once blocks were
// handed out the grid is counted again, so that the read blocks are left out.
TEST(DecodedBlocks, TheDecodersCountsServeUntilABlockIsRead) {
    struct Case {
        const char* name;
        std::size_t read_first;
        std::uint64_t count;
        std::size_t states;
    };
    // 1 and 7 fill the box; the counts claim 70000 as well, which the grid lacks.
    const Case cases[] = {{"nothing read", 0, kBox.volume(), 4},
                          {"ten read", 10, kBox.volume() - 10, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int32_t> ids(kBox.volume(), 1);
        ids.back() = 7;
        DecodedBlocks decoded = DecodedBlocks::dense(kBox, AxisOrder::XYZ, palette(), ids);
        decoded.set_counts({{1, kBox.volume() - 2}, {7, 1}, {70000, 1}});
        Batch batch;
        if (c.read_first != 0) {
            ASSERT_EQ(decoded.read(batch, c.read_first).appended(), c.read_first);
        }
        const BlockArrays arrays = decoded.take_arrays().value();
        EXPECT_EQ(arrays.count(), c.count);
        EXPECT_EQ(arrays.states().size(), c.states);
    }
}

}  // namespace
}  // namespace qubra
