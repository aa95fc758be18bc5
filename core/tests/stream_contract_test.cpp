/*
 * Checks the contract shared by schematic input streams, using two scripted fakes. ScriptedStream
 * hands out numbered stone blocks in fixed-size groups and then ends or fails, so the tests can
 * watch read_next, read_to_end_into_vec and read_to_end drive the same read calls. FailingOnce
 * fails once, in either read_blocks or read_boundary, and counts its calls. That lets the last
 * test check that a FormatReader repeats its first error from every entry point and never calls
 * either hook again.
 */
#include <gtest/gtest.h>

#include <deque>

#include "formats/format_reader.hpp"
#include "store/blockstore/paged_block_store.hpp"

namespace qubra {
namespace {

// Plays back a script: each read appends the next group of blocks, then ends or fails.
class ScriptedStream final : public SchematicInputStream {
  public:
    // groups is the number of reads that return blocks. Once they are used up, the stream ends,
    // or, when failure is set, it fails with that text instead.
    ScriptedStream(std::size_t groups, std::size_t group_size, std::optional<std::string> failure)
        : groups_(groups), group_size_(group_size), failure_(std::move(failure)) {}

    // Each call serves one group of min(n, group_size) blocks. Once all groups are served, every
    // later call returns end or the same failure. For example, groups 1 with group_size 3 gives
    // three blocks and then end.
    ReadOutcome read(Batch& batch, std::size_t n) override {
        ++calls;
        if (served_ == groups_) {
            return failure_ ? ReadOutcome::error(*failure_) : ReadOutcome::end();
        }
        // n caps the group, so a read with n below group_size drops the rest of that group instead
        // of carrying it over to the next call.
        const std::size_t count = std::min(n, group_size_);
        for (std::size_t i = 0; i < count; ++i) {
            // Blocks are numbered across groups and laid out eight to a row and 64 to a layer.
            // Index 9 lands at (1, 1, 0), and index 512 at (0, 0, 8), just past the 8x8x8 box.
            const auto x = static_cast<std::int32_t>(served_ * group_size_ + i);
            batch.push_back(
                {{x % 8, x / 8 % 8, x / 64}, BlockState::create("minecraft:stone", {})});
        }
        ++served_;
        return ReadOutcome::count(count);
    }
    BoundaryResult boundary() override { return Boundary(0, 0, 0, 8, 8, 8); }

    std::size_t calls = 0;

  private:
    std::size_t groups_;
    std::size_t group_size_;
    std::optional<std::string> failure_;
    // Counts the groups served so far; once it reaches groups_, the stream switches to its final
    // result.
    std::size_t served_ = 0;
};

TEST(StreamContract, ReadNext) {
    // One group of three: the first read_next returns those blocks, and the second returns an
    // empty optional for end of stream.
    ScriptedStream stream(1, 3, std::nullopt);
    EXPECT_EQ(stream.read_next(1024).value()->size(), 3U);
    EXPECT_EQ(stream.read_next(1024).value(), std::nullopt);
    // With zero groups, the very first call fails, and read_next must pass the failure text
    // through as its error.
    ScriptedStream failing(0, 3, "broken");
    EXPECT_EQ(failing.read_next(1024).error(), "broken");
    ScriptedStream huge(1, 2, std::nullopt);
    // Even with n at SIZE_MAX, the call must still yield just the one group of two.
    EXPECT_EQ(huge.read_next(SIZE_MAX).value()->size(), 2U) << "a huge n must not abort";
}

TEST(StreamContract, ReadToEndIntoVec) {
    // Zero groups ends at once, giving an empty vector rather than an error.
    ScriptedStream empty(0, 0, std::nullopt);
    EXPECT_TRUE(empty.read_to_end_into_vec().value().empty());
    ScriptedStream several(3, 5, std::nullopt);
    EXPECT_EQ(several.read_to_end_into_vec().value().size(), 15U);
    // The failure comes after three full groups; the 15 blocks read so far are not returned, only
    // the error.
    ScriptedStream failing(3, 5, "late failure");
    EXPECT_EQ(failing.read_to_end_into_vec().error(), "late failure");
}

TEST(StreamContract, ReadToEndKeepsBlocksInsertedBeforeAFailure) {
    // Two groups of four fill indices 0 to 7, which is x 0 to 7 along y=0; index 8 would be (0, 1,
    // 0).
    auto store = PagedBlockStore::new_for_boundary(Boundary(0, 0, 0, 8, 8, 8));
    ScriptedStream failing(2, 4, "late failure");
    EXPECT_EQ(failing.read_to_end(*store).error(), "late failure");
    // Blocks inserted before the failure stay in the store: (7, 0, 0) is the eighth block, while
    // (0, 1, 0), the ninth, was never served.
    EXPECT_TRUE(store->block_at({7, 0, 0}).value().has_value());
    EXPECT_FALSE(store->block_at({0, 1, 0}).value().has_value());

    // One group of 513 blocks: the last one, index 512, sits at (0, 0, 8), outside the 8x8x8
    // store, so the insert fails with the store's error.
    ScriptedStream outside(1, 8 * 8 * 8 + 1, std::nullopt);
    auto small = PagedBlockStore::new_for_boundary(Boundary(0, 0, 0, 8, 8, 8));
    EXPECT_EQ(outside.read_to_end(*small).error(),
              "Position out of bounds and store is not resizable");
}

// Fails its first call, then would succeed if it were ever asked again.
class FailingOnce final : public FormatReader {
  public:
    explicit FailingOnce(bool in_boundary) : FormatReader("TEST"), in_boundary_(in_boundary) {}
    std::size_t calls = 0;

  private:
    ReadOutcome read_blocks(Batch&, std::size_t) override {
        // calls is shared by both hooks, and only a first call can fail. Any later call of either
        // hook sees calls above 1 and succeeds, so a repeated error can only come from the reader
        // remembering it.
        return ++calls == 1 && !in_boundary_ ? ReadOutcome::error("bad block") : ReadOutcome::end();
    }
    BoundaryResult read_boundary() override {
        if (++calls == 1 && in_boundary_) return std::unexpected(std::string("bad header"));
        return Boundary(0, 0, 0, 1, 1, 1);
    }
    bool in_boundary_;
};

TEST(StreamContract, FormatReaderErrorsAreFinal) {
    // Each pass fails a fresh reader through one hook, then asks read, boundary and read_next
    // again. All must repeat the first error while calls stays at 1.
    for (const bool in_boundary : {false, true}) {
        SCOPED_TRACE(in_boundary ? "boundary failed" : "read failed");
        FailingOnce reader(in_boundary);
        const std::string text = in_boundary ? "bad header" : "bad block";
        Batch batch;
        if (in_boundary) {
            EXPECT_EQ(reader.boundary().error(), text);
        } else {
            EXPECT_EQ(reader.read(batch, 4).message(), text);
        }
        EXPECT_EQ(reader.read(batch, 4).message(), text);
        EXPECT_EQ(reader.boundary().error(), text);
        EXPECT_EQ(reader.read_next(4).error(), text);
        EXPECT_EQ(reader.calls, 1U) << "a failed reader is never asked again";
    }
}

}  // namespace
}  // namespace qubra
