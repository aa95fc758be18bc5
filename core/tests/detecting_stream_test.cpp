#include <gtest/gtest.h>

#include <array>

#include "detect/detecting_stream.hpp"
#include "formats/format_table.hpp"
#include "formats/qbr/qbr_reader.hpp"
#include "formats/sponge/sponge_reader.hpp"
#include "formats/structure/structure_reader.hpp"
#include "support/nbt_writer.hpp"
#include "support/qbr_writer.hpp"
#include "support/read_all.hpp"
#include "support/sources.hpp"

namespace qubra {
namespace {

using testing::NbtWriter;
using testing::QbrWriter;
using testing::read_all;
using testing::Seen;

std::vector<std::uint8_t> sponge_file() {
    NbtWriter doc;
    doc.begin_compound("Schematic")
        .short_tag("Width", 2)
        .short_tag("Height", 1)
        .short_tag("Length", 2);
    doc.begin_compound("Palette")
        .int_tag("minecraft:air", 0)
        .int_tag("minecraft:a", 1)
        .int_tag("minecraft:b", 2)
        .end_compound();
    doc.byte_array("BlockData", testing::var_ints({1, 0, 2, 1})).end_compound();
    return doc.bytes();
}

// A structure of one state over the box, with the blocks at the positions given.
std::vector<std::uint8_t> structure_file(const std::vector<std::int32_t>& size,
                                         const std::vector<std::array<std::int32_t, 3>>& blocks) {
    NbtWriter doc;
    doc.begin_compound().int_list("size", size);
    doc.begin_list("palette", TagKind::Compound, 1)
        .begin_compound()
        .string_tag("Name", "minecraft:s")
        .end_compound()
        .end_list();
    doc.begin_list("blocks", TagKind::Compound, static_cast<std::int32_t>(blocks.size()));
    for (const auto& [x, y, z] : blocks)
        doc.begin_compound().int_list("pos", {x, y, z}).int_tag("state", 0).end_compound();
    doc.end_list().end_compound();
    return doc.bytes();
}

std::vector<std::uint8_t> structure_file() {
    return structure_file({2, 2, 1}, {{1, 1, 0}, {0, 1, 0}});
}

std::vector<std::uint8_t> qbr_file(std::int32_t blocks = 6) {
    QbrWriter file;
    file.header(0, 0, 0, blocks - 1, 0, 0)
        .define("minecraft:q")
        .define("minecraft:air")
        .run(2, blocks - 1)
        .single(4);
    return file.bytes();
}

template <typename Named>
void expect_same_as_named(const std::vector<std::uint8_t>& bytes) {
    for (const std::size_t n : {1, 1024}) {
        Named named(testing::bytes_source(bytes));
        const Seen expected = read_all(named, n);
        auto any = AnySchematicInputStream::new_from(testing::bytes_source(bytes), formats());
        EXPECT_EQ(read_all(*any, n), expected);
        EXPECT_FALSE(expected.empty());
    }
}

TEST(AnyReader, DetectsEachFormatWithTheNamedResult) {
    expect_same_as_named<SpongeSchematicInputStream>(sponge_file());
    expect_same_as_named<StructureSchematicInputStream>(structure_file());
    expect_same_as_named<QBRSchematicInputStream>(qbr_file());
}

TEST(AnyReader, QbrIsDecidedOnTheFirstRead) {
    auto any = AnySchematicInputStream::new_from(testing::bytes_source(qbr_file()), formats());
    Batch batch;
    ReadOutcome first = any->read(batch, 1024);
    EXPECT_EQ(first.appended(), 5U);
    EXPECT_EQ(any->candidates_left(), 1U);
}

TEST(AnyReader, NothingMatches) {
    const auto qbr = qbr_file();
    const std::vector<std::uint8_t> truncated_header(qbr.begin(), qbr.begin() + 9);
    for (const auto& bytes :
         {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'},
          truncated_header}) {
        auto any = AnySchematicInputStream::new_from(testing::bytes_source(bytes), formats());
        Batch batch;
        EXPECT_EQ(any->read(batch, 1024).message(), "No matching format found");
        EXPECT_EQ(any->read(batch, 1024).message(), "No matching format found");
        EXPECT_EQ(any->boundary().value(), std::nullopt);
    }
}

TEST(AnyReader, HeaderOnlyQbrEnds) {
    QbrWriter file;
    file.header(0, 0, 0, 3, 3, 3);
    auto any = AnySchematicInputStream::new_from(testing::bytes_source(file.bytes()), formats());
    Batch batch;
    EXPECT_TRUE(any->read(batch, 1024).is_end());
    EXPECT_TRUE(any->read(batch, 1024).is_end());
}

TEST(AnyReader, BoundaryNarrowsFirst) {
    auto any = AnySchematicInputStream::new_from(testing::bytes_source(qbr_file()), formats());
    EXPECT_EQ(any->boundary().value(), Boundary(0, 0, 0, 6, 1, 1));
    EXPECT_EQ(any->candidates_left(), 1U);
    EXPECT_EQ(read_all(*any, 1024).size(), 5U);
}

// Two candidates that both accept the input keep the detection undecided: reads return
// nothing until one of them is dropped, then the buffered blocks come out n at a time.
TEST(AnyReader, PendingBlocksDrainAtMostNPerCall) {
    const auto bytes = qbr_file(20);
    struct FailsLater final : SchematicInputStream {
        int calls = 0;
        ReadOutcome read(Batch&, std::size_t) override {
            return ++calls < 3 ? ReadOutcome::count(0) : ReadOutcome::error("gave up");
        }
        BoundaryResult boundary() override { return std::nullopt; }
    };
    const Format formats[] = {
        {"QBR",
         [](std::unique_ptr<ByteSource> source) -> std::unique_ptr<SchematicInputStream> {
             return std::make_unique<QBRSchematicInputStream>(std::move(source));
         }},
        {"LATER", [](std::unique_ptr<ByteSource>) -> std::unique_ptr<SchematicInputStream> {
             return std::make_unique<FailsLater>();
         }}};
    auto any = AnySchematicInputStream::new_from(testing::bytes_source(bytes), formats);
    std::vector<std::size_t> sizes;
    while (true) {
        auto next = any->read_next(4);
        ASSERT_TRUE(next.has_value());
        if (!*next) break;
        sizes.push_back((*next)->size());
    }
    // Two undecided passes, then the third decides with 12 blocks pending.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{0, 0, 4, 4, 4, 4, 3}));
}

TEST(AnyReader, SourceErrorRemovesOnlyTheCandidateThatMetIt) {
    // The QBR candidate meets the failing source while the others fail on their own.
    auto bytes = qbr_file();
    auto any = AnySchematicInputStream::new_from(
        std::make_unique<testing::ScriptedSource>(bytes, 1024, "gzip: CRC-32 mismatch"), formats());
    Batch batch;
    EXPECT_EQ(any->read(batch, 1024).message(), "No matching format found");
}

TEST(AnyReader, BufferShrinksOnceDecided) {
    QbrWriter file;
    file.header(0, 0, 0, 999, 999, 0).define("minecraft:stone");
    for (int i = 0; i < 200'000; ++i)
        file.single(2).run(2, 3);
    ASSERT_GT(file.bytes().size(), 400'000U);
    auto any = AnySchematicInputStream::new_from(testing::bytes_source(file.bytes()), formats());
    std::size_t largest = 0;
    std::size_t blocks = 0;
    while (true) {
        auto next = any->read_next(1024);
        ASSERT_TRUE(next.has_value()) << next.error();
        if (!*next) break;
        blocks += (*next)->size();
        largest = std::max(largest, any->buffered_bytes());
    }
    EXPECT_EQ(blocks, 800'000U);
    EXPECT_LE(largest, 2048U) << "the buffer must not hold the whole input";
}

// A structure file whose block list is bigger than the rest of the document: once its "size"
// list has ruled out the other formats, no byte of it waits in the shared buffer.
TEST(AnyReader, RootMarkSettlesDetectionBeforeAnyCandidateReads) {
    std::vector<std::array<std::int32_t, 3>> blocks;
    for (int i = 0; i < 100'000; ++i)
        blocks.push_back({i % 100, i / 100 % 100, i / 10'000});
    auto any = AnySchematicInputStream::new_from(
        testing::bytes_source(structure_file({100, 100, 10}, blocks)), formats());
    EXPECT_EQ(any->format_key(), std::nullopt);
    ASSERT_TRUE(any->boundary().has_value());
    EXPECT_EQ(any->candidates_left(), 1U);
    EXPECT_EQ(any->format_key(), "MOJANG");
    EXPECT_EQ(any->buffered_bytes(), 0U);
    EXPECT_EQ(read_all(*any, 1024).size(), 100'000U);
}

// The first marked root entry decides, whatever follows; a document without one is left to
// the readers side by side.
TEST(AnyReader, FirstRootMarkDecides) {
    NbtWriter doc;
    doc.begin_compound().begin_list("Size", TagKind::Int, 0).end_list();
    doc.begin_compound("Palette").int_tag("minecraft:air", 0).end_compound();
    doc.short_tag("Width", 1).short_tag("Height", 1).short_tag("Length", 1);
    doc.byte_array("BlockData", {0}).end_compound();
    auto any = AnySchematicInputStream::new_from(testing::bytes_source(doc.bytes()), formats());
    Batch batch;
    EXPECT_EQ(any->read(batch, 1024).message(), "No matching format found");
    const auto causes = any->failure_causes();
    ASSERT_EQ(causes.size(), 5U);
    EXPECT_EQ(causes[0], "SPONGE: the root's 'Size' entry marks a MOJANG file");
    EXPECT_EQ(causes[1].substr(0, 14), "MOJANG: Mojang");
}

// A format that the marks chose still fails as "No matching format found", with every cause.
TEST(AnyReader, FailureCausesNameEveryFormat) {
    auto sponge = sponge_file();
    sponge[sponge.size() - 2] = 0x80;  // a VarInt running past the data
    struct Case {
        std::string name;
        std::unique_ptr<ByteSource> source;
        std::vector<std::string> causes;
    };
    Case cases[] = {
        {"broken Sponge data",
         testing::bytes_source(sponge),
         {"SPONGE: Sponge: Failed to process blocks: Sponge: VarInt array ended unexpectedly",
          "MOJANG: the root's 'Palette' entry marks a SPONGE file",
          "QBR: the root's 'Palette' entry marks a SPONGE file",
          "LITEMATICA: the root's 'Palette' entry marks a SPONGE file",
          "MCEDIT: the root's 'Palette' entry marks a SPONGE file"}},
        {"failing input",
         std::make_unique<testing::ScriptedSource>(std::vector<std::uint8_t>{}, 1024,
                                                   "gzip: CRC-32 mismatch"),
         {"input: gzip: CRC-32 mismatch",
          "SPONGE: Sponge: Failed to read NBT data: gzip: CRC-32 mismatch",
          "MOJANG: NBT Stream Error: gzip: CRC-32 mismatch", "QBR: gzip: CRC-32 mismatch",
          "LITEMATICA: Litematica: Failed to read NBT data: gzip: CRC-32 mismatch",
          "MCEDIT: MCEdit: Failed to read NBT data: gzip: CRC-32 mismatch"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto any = AnySchematicInputStream::new_from(std::move(c.source), formats());
        EXPECT_EQ(any->boundary().value(), std::nullopt);
        EXPECT_EQ(any->format_key(), std::nullopt);
        Batch batch;
        EXPECT_EQ(any->read(batch, 1024).message(), "No matching format found");
        EXPECT_EQ(any->failure_causes(), c.causes);
    }
}

}  // namespace
}  // namespace qubra
