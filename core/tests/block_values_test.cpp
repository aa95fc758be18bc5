/*
 * Checks BlockPosition's debug text, Boundary's max and contains on ordinary, negative, empty and
 * integer-limit boxes, and BoundaryIterator. The iterator tests take next() as the reference walk
 * and require nth and visit_next, from any starting point and in any piece length, to give the
 * same positions for all six axis orders; they then check the end of the walk, empty boxes and an
 * overflowing skip.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "common/boundary.hpp"
#include "common/boundary_iterator.hpp"

namespace qubra {
namespace {

TEST(BlockPosition, DebugForm) {
    EXPECT_EQ(to_debug_string({1, -2, 30}), "BlockPosition { x: 1, y: -2, z: 30 }");
    EXPECT_EQ(to_debug_string({0, 64, -3}), "BlockPosition { x: 0, y: 64, z: -3 }");
}

// A boundary is an origin and three sizes; max is origin plus size minus 1, so sizes 2, 3, 4 give
// (1, 2, 3), and origin plus size lies outside.
TEST(Boundary, MaxAndContains) {
    const Boundary box(0, 0, 0, 2, 3, 4);
    EXPECT_EQ(box.max(), (BlockPosition{1, 2, 3}));
    EXPECT_TRUE(box.contains({1, 2, 3}));
    EXPECT_FALSE(box.contains({2, 0, 0}));
    EXPECT_FALSE(box.contains({0, 0, -1}));

    const Boundary negative(-5, 0, 0, 5, 1, 1);
    EXPECT_TRUE(negative.contains({-5, 0, 0}));
    EXPECT_TRUE(negative.contains({-1, 0, 0}));
    EXPECT_FALSE(negative.contains({0, 0, 0}));
}

TEST(Boundary, ZeroSizeContainsNothingAndMaxWraps) {
    // With size 0 nothing is inside and max.x is 7 + 0 - 1 = 6; from INT32_MIN the same step wraps
    // to INT32_MAX.
    const Boundary empty(7, 0, 0, 0, 1, 1);
    EXPECT_FALSE(empty.contains({7, 0, 0}));
    EXPECT_EQ(empty.max().x, 6);
    EXPECT_EQ(Boundary(INT32_MIN, 0, 0, 0, 1, 1).max().x, INT32_MAX);
}

// Drains a fresh iterator with next() to give the reference walk.
std::vector<BlockPosition> walk_with_next(const Boundary& box, AxisOrder order) {
    std::vector<BlockPosition> positions;
    BoundaryIterator it(box, order);
    while (const auto position = it.next())
        positions.push_back(*position);
    return positions;
}

// An order's letters name the axes from the slowest to the fastest.
TEST(BoundaryIterator, OrderLettersRunFromSlowestToFastest) {
    const Boundary box(0, 0, 0, 2, 1, 2);
    // For the 2x1x2 box XYZ keeps x slowest and z fastest, and ZYX the reverse.
    EXPECT_EQ(walk_with_next(box, AxisOrder::XYZ),
              (std::vector<BlockPosition>{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}}));
    EXPECT_EQ(walk_with_next(box, AxisOrder::ZYX),
              (std::vector<BlockPosition>{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}}));
    const auto yzx = walk_with_next(Boundary(10, 20, 30, 2, 2, 2), AxisOrder::YZX);
    EXPECT_EQ(std::vector<BlockPosition>(yzx.begin(), yzx.begin() + 4),
              (std::vector<BlockPosition>{{10, 20, 30}, {11, 20, 30}, {10, 20, 31}, {11, 20, 31}}));
}

constexpr AxisOrder kAllOrders[] = {AxisOrder::XYZ, AxisOrder::XZY, AxisOrder::YXZ,
                                    AxisOrder::YZX, AxisOrder::ZXY, AxisOrder::ZYX};

// nth from a fresh iterator, and every skip length from every starting point, must agree
// with the walk that next() produces.
TEST(BoundaryIterator, NthAgreesWithNextForAllOrders) {
    // Boxes ending at INT32_MAX or starting at INT32_MIN check that reaching the last position and
    // stepping past it do not overflow.
    const Boundary boxes[] = {Boundary(0, 0, 0, 3, 4, 5), Boundary(-2, 7, -9, 2, 1, 3),
                              Boundary(INT32_MAX - 2, INT32_MAX - 1, INT32_MAX - 3, 3, 2, 4),
                              Boundary(INT32_MIN, INT32_MIN, INT32_MIN, 2, 3, 1)};
    for (const Boundary& box : boxes) {
        for (const AxisOrder order : kAllOrders) {
            const auto expected = walk_with_next(box, order);
            ASSERT_EQ(expected.size(), box.volume());
            for (std::size_t start = 0; start <= expected.size(); ++start) {
                // Skips up to size + 1 reach past the end from every start.
                for (std::size_t skip = 0; skip <= expected.size() + 1; ++skip) {
                    BoundaryIterator it(box, order);
                    // nth(start - 1) consumes index start - 1 and leaves the iterator at start, so
                    // nth(skip) must return index start + skip; start 2 and skip 3 give index 5.
                    if (start > 0) it.nth(start - 1);
                    const auto got = it.nth(skip);
                    const std::size_t target = start + skip;
                    if (target < expected.size()) {
                        ASSERT_EQ(got, expected[target]);
                        ASSERT_EQ(it.next(), target + 1 < expected.size()
                                                 ? std::optional(expected[target + 1])
                                                 : std::nullopt);
                    } else {
                        ASSERT_EQ(got, std::nullopt);
                        ASSERT_EQ(it.next(), std::nullopt);
                    }
                }
            }
        }
    }
}

// Visiting in pieces of every length, mixed with next(), must give the same walk, also in
// boxes ending at the integer limits and in empty ones.
TEST(BoundaryIterator, VisitNextAgreesWithNextForAllOrders) {
    // The last box has y size 0, so every piece length must give an empty walk.
    const Boundary boxes[] = {Boundary(0, 0, 0, 3, 4, 5), Boundary(-2, 7, -9, 2, 1, 3),
                              Boundary(INT32_MAX - 2, INT32_MAX - 1, INT32_MAX - 3, 3, 2, 4),
                              Boundary(INT32_MIN, INT32_MIN, INT32_MIN, 2, 3, 1),
                              Boundary(0, 0, 0, 3, 0, 2)};
    for (const Boundary& box : boxes) {
        for (const AxisOrder order : kAllOrders) {
            const auto expected = walk_with_next(box, order);
            for (std::uint64_t piece = 1; piece <= expected.size() + 1; ++piece) {
                BoundaryIterator it(box, order);
                std::vector<BlockPosition> got;
                while (true) {
                    // visit_next passes up to piece positions to the callback and returns how many
                    // it visited; a short count means the walk ended. One next() between pieces
                    // checks that both calls share the position.
                    const auto visited =
                        it.visit_next(piece, [&](const BlockPosition& p) { got.push_back(p); });
                    ASSERT_LE(visited, piece);
                    if (visited < piece) break;
                    if (const auto one = it.next()) got.push_back(*one);
                }
                ASSERT_EQ(got, expected) << "pieces of " << piece;
                EXPECT_EQ(it.next(), std::nullopt);
            }
        }
    }
}

TEST(BoundaryIterator, SkipsAndEnds) {
    const Boundary box(0, 0, 0, 4, 4, 4);
    BoundaryIterator it(box, AxisOrder::XYZ);
    // In a 4x4x4 XYZ walk index 5 is y = 1, z = 1, since 5 = 1 * 4 + 1, and next() continues at
    // index 6, z = 2.
    EXPECT_EQ(it.nth(5), (BlockPosition{0, 1, 1}));
    EXPECT_EQ(it.next(), (BlockPosition{0, 1, 2}));
    BoundaryIterator past(box, AxisOrder::XYZ);
    // 64 is the volume, so nth(64) is already past the end, and the iterator stays exhausted for
    // next() and nth(0).
    EXPECT_EQ(past.nth(64), std::nullopt);
    EXPECT_EQ(past.next(), std::nullopt);
    EXPECT_EQ(past.nth(0), std::nullopt);
}

TEST(BoundaryIterator, EmptyAndSingleBoxes) {
    // A zero size on either the first or the last axis empties the box.
    for (const Boundary& empty : {Boundary(0, 0, 0, 0, 3, 3), Boundary(0, 0, 0, 3, 3, 0)}) {
        BoundaryIterator a(empty, AxisOrder::XYZ);
        EXPECT_EQ(a.next(), std::nullopt);
        BoundaryIterator b(empty, AxisOrder::XYZ);
        EXPECT_EQ(b.nth(0), std::nullopt);
    }
    EXPECT_EQ(walk_with_next(Boundary(5, 6, 7, 1, 1, 1), AxisOrder::ZXY),
              (std::vector<BlockPosition>{{5, 6, 7}}));
}

TEST(BoundaryIterator, HugeSkipDoesNotWrap) {
    BoundaryIterator it(Boundary(0, 0, 0, 10, 10, 10), AxisOrder::XYZ);
    // After one next(), a skip of UINT64_MAX added to the current index would exceed 64 bits; nth
    // must still report the end.
    it.next();
    EXPECT_EQ(it.nth(UINT64_MAX), std::nullopt);
}

}  // namespace
}  // namespace qubra
