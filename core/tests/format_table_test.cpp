/*
 * Tests the format table and open_schematic: the order and uniqueness of format keys, lookup that
 * ignores case, and how a key, or AUTO for detection, picks the pipeline that turns input bytes
 * into blocks. Inputs come from the test writers: a gzip QBR file and an NBT structure document,
 * either plain, gzip, rewritten little-endian or with one stray byte. Outcomes under
 * open_schematic are compared with format.open on decompressing(...) alone. Detection is also
 * checked to report one cause when the input is neither gzip nor NBT.
 */
#include <gtest/gtest.h>

#include <set>

#include "formats/format_table.hpp"
#include "nbt/nbt_reader.hpp"
#include "nbt/nbt_tree_writer.hpp"
#include "support/nbt_writer.hpp"
#include "support/qbr_writer.hpp"
#include "support/sources.hpp"

namespace qubra {
namespace {

// Detection tries formats in table order, so the first three keys are pinned; the rest may follow
// in any order but may not repeat.
TEST(Formats, DetectionTriesTheFirstFormatsInTheirOrder) {
    std::vector<std::string_view> keys;
    for (const Format& format : formats())
        keys.push_back(format.key);
    // Guards the slice below, since begin() + 3 on a shorter vector would be undefined.
    ASSERT_GE(keys.size(), 3U);
    EXPECT_EQ((std::vector<std::string_view>(keys.begin(), keys.begin() + 3)),
              (std::vector<std::string_view>{"SPONGE", "MOJANG", "QBR"}));
    // A set drops duplicates, so equal sizes mean every key is distinct.
    EXPECT_EQ(std::set<std::string_view>(keys.begin(), keys.end()).size(), keys.size());
}

TEST(Formats, KeysInAnyCase) {
    // Both spellings must yield the same table entry pointer.
    EXPECT_EQ(find_format("qbr"), find_format("QBR"));
    EXPECT_EQ(find_format("Mojang")->key, "MOJANG");
    // AUTO is no table key; open_schematic accepts it, as the next test shows, but find_format
    // does not.
    EXPECT_EQ(find_format("AUTO"), nullptr);
    // The embedded NUL is compared too, so four bytes beginning with QBR match nothing.
    EXPECT_EQ(find_format(std::string_view("QBR\0", 4)), nullptr);
}

TEST(Formats, OpenSchematicBuildsThePipelineForAKey) {
    // A gzip QBR file that every accepted key below must read as two values.
    const auto file = testing::gzip(testing::QbrWriter()
                                        .header(0, 0, 0, 1, 0, 0)
                                        .define("minecraft:stone")
                                        .single(2)
                                        .single(2)
                                        .bytes());
    for (const char* key : {"QBR", "qbr", "auto", "AUTO"}) {
        SCOPED_TRACE(key);
        auto stream = open_schematic(testing::bytes_source(file), key);
        ASSERT_TRUE(stream.has_value());
        EXPECT_EQ((*stream)->read_to_end_into_vec().value().size(), 2U);
    }
    // The unknown key is upper-cased in the message, its punctuation kept.
    EXPECT_EQ(open_schematic(testing::bytes_source(file), "mojang?").error(),
              "Unknown type: MOJANG?");
    // Forcing SPONGE on QBR data still opens a stream; the failure shows only when boundary() is
    // asked, prefixed by each layer it passed through.
    EXPECT_EQ((*open_schematic(testing::bytes_source(file), "SPONGE"))->boundary().error(),
              "Sponge: Failed to read NBT data: NBT: unknown tag type 210 at byte 1");
}

// A 1 x 1 x 2 structure file holding one stone block.
std::vector<std::uint8_t> structure_file() {
    // A big-endian NBT compound with one palette entry and one block at pos (0, 0, 1) using
    // palette index 0.
    testing::NbtWriter doc;
    doc.begin_compound()
        .int_tag("DataVersion", 3465)
        .int_list("size", {1, 1, 2})
        .begin_list("palette", TagKind::Compound, 1)
        .begin_compound()
        .string_tag("Name", "minecraft:stone")
        .end_compound()
        .end_list()
        .begin_list("blocks", TagKind::Compound, 1)
        .begin_compound()
        .int_list("pos", {0, 0, 1})
        .int_tag("state", 0)
        .end_compound()
        .end_list()
        .end_compound();
    return doc.bytes();
}

// Parses the document into a tree and writes it again, giving the same document in little-endian
// byte order.
std::vector<std::uint8_t> in_little_endian(const std::vector<std::uint8_t>& big) {
    const auto tree = read_nbt_document(testing::bytes_source(big)).value();
    return write_nbt_document(tree, std::endian::little).value();
}

// The outcome of draining a stream: block count or error text, plus the format key the stream
// reports in both cases.
struct Read {
    std::expected<std::size_t, std::string> blocks;
    std::optional<std::string_view> format;
};

// format_key is read only after draining, so under AUTO it names the format detection settled on.
Read read(std::unique_ptr<SchematicInputStream> stream) {
    const auto blocks = stream->read_to_end_into_vec();
    if (!blocks) return {std::unexpected(blocks.error()), stream->format_key()};
    return {blocks->size(), stream->format_key()};
}

TEST(Formats, PlainNbtDocumentsReadAsTheirGzip) {
    const auto plain = structure_file();
    // Plain and gzip input, under MOJANG and under detection, must each give one block and report
    // MOJANG.
    for (const auto& input : {plain, testing::gzip(plain)}) {
        for (const char* key : {"MOJANG", "AUTO"}) {
            SCOPED_TRACE(key);
            const Read result = read(open_schematic(testing::bytes_source(input), key).value());
            EXPECT_EQ(result.blocks, 1U);
            EXPECT_EQ(result.format, "MOJANG");
        }
    }
    // QBR is no NBT format: it takes gzip alone.
    const Read qbr = read(open_schematic(testing::bytes_source(plain), "QBR").value());
    EXPECT_EQ(qbr.blocks, std::unexpected(std::string("gzip: invalid header (not gzip data)")));
}

// Input that is no NBT document of a format's byte order reads as it did when every input had
// to be gzip: the same blocks or the same failure, word for word, whatever the format.
TEST(Formats, InputThatIsNoDocumentKeepsItsOutcome) {
    // One stray byte after a whole document leaves input that is neither a whole document nor
    // gzip.
    auto trailing = structure_file();
    trailing.push_back(0);
    // Empty input, a lone first magic byte, the little-endian document, the trailing-byte document
    // and a QBR file without gzip.
    const std::vector<std::vector<std::uint8_t>> inputs = {
        {},
        {0x1f},
        in_little_endian(structure_file()),
        trailing,
        testing::QbrWriter().header(0, 0, 0, 1, 0, 0).define("minecraft:stone").single(2).bytes(),
    };
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        for (const Format& format : formats()) {
            SCOPED_TRACE(format.key);
            // The little-endian document is a real document for little-endian formats, so its
            // outcome there differs and it is skipped.
            if (format.encoding == Encoding::LittleEndianNbt && i == 2) continue;
            const Read now =
                read(open_schematic(testing::bytes_source(inputs[i]), format.key).value());
            // The baseline: the format opened on plain gzip decompression, without the plain-NBT
            // path.
            const Read gzip_only =
                read(format.open(decompressing(testing::bytes_source(inputs[i]))));
            // Errors compare as strings, so the messages must match exactly.
            EXPECT_EQ(now.blocks, gzip_only.blocks);
        }
    }
}

// Detection names what the input is not once, instead of every format meeting gzip's failure.
TEST(Formats, DetectionSaysOnceThatTheInputIsNeitherGzipNorNbt) {
    auto trailing = structure_file();
    trailing.push_back(0);
    const std::vector<std::vector<std::uint8_t>> inputs = {
        {},
        trailing,
        testing::QbrWriter().header(0, 0, 0, 1, 0, 0).define("minecraft:stone").single(2).bytes(),
    };
    for (const auto& input : inputs) {
        // AUTO always opens a stream; the failure appears only when it is read.
        auto stream = open_schematic(testing::bytes_source(input), "AUTO").value();
        EXPECT_EQ(read(std::move(stream)).blocks,
                  std::unexpected(std::string("No matching format found")));
        // A fresh stream, since the first was moved into read.
        auto again = open_schematic(testing::bytes_source(input), "AUTO").value();
        // Drained only so that failure_causes is filled; the result is discarded.
        static_cast<void>(again->read_to_end_into_vec());
        // A single cause for the input, not one gzip failure per format tried.
        EXPECT_EQ(again->failure_causes(), std::vector<std::string>{"input: not gzip and not NBT"});
    }
}

}  // namespace
}  // namespace qubra
