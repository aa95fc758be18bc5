// Coded reads hand out exactly what plain reads do: the same positions in the same order, the
// same state objects, the same end and the same error, whatever the bulk size.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <variant>

#include "formats/format_table.hpp"
#include "io/file_source.hpp"
#include "support/nbt_writer.hpp"
#include "support/qbr_writer.hpp"
#include "support/sources.hpp"
#include "support/var_int.hpp"

namespace qubra {
namespace {

namespace fs = std::filesystem;
using testing::NbtWriter;
using testing::QbrWriter;

// Every block as (position, state), then how the stream ended: "end" or the error.
struct Read {
    std::vector<std::pair<BlockPosition, BlockStateRef>> blocks;  // held past the stream
    std::string ending;
    bool operator==(const Read&) const = default;
};

Read read_plain(SchematicInputStream& stream, std::size_t n) {
    Read read;
    Batch batch;
    while (true) {
        batch.clear();
        ReadOutcome outcome = stream.read(batch, n);
        EXPECT_LE(batch.size(), n);
        for (const Block& block : batch)
            read.blocks.emplace_back(block.position, block.state);
        if (!outcome.is_count()) {
            read.ending = outcome.is_end() ? "end" : outcome.message();
            return read;
        }
    }
}

Read read_coded(SchematicInputStream& stream, std::size_t n) {
    Read read;
    std::vector<BlockStateRef> states;
    CodedBatch batch;
    while (true) {
        batch.clear();
        ReadOutcome outcome = stream.read_coded(batch, n);
        EXPECT_LE(batch.blocks.size(), n);
        states.insert(states.end(), batch.new_states.begin(), batch.new_states.end());
        for (const CodedBlock& block : batch.blocks) {
            EXPECT_LT(block.state, states.size());
            if (block.state >= states.size()) return read;
            read.blocks.emplace_back(block.position, states[block.state]);
        }
        if (!outcome.is_count()) {
            read.ending = outcome.is_end() ? "end" : outcome.message();
            return read;
        }
    }
}

using Input = std::variant<std::vector<std::uint8_t>, fs::path>;

std::unique_ptr<SchematicInputStream> open_input(const Input& input, std::string_view key) {
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&input))
        return open_schematic(testing::bytes_source(testing::gzip(*bytes)), key).value();
    return open_schematic(FileSource::open(std::get<fs::path>(input).string()).value(), key)
        .value();
}

// Both reads of one input, named and detected, at bulk sizes that split runs and rows.
void expect_same_reads(const Input& input, std::string_view key) {
    for (const std::string_view opened_as : {key, std::string_view("AUTO")}) {
        for (const std::size_t n : {1, 7, 4096}) {
            SCOPED_TRACE(std::string(opened_as) + " n=" + std::to_string(n));
            // One stream for both would compare a read with itself; each gets its own, and
            // states compare by text, since each stream makes its own.
            const Read plain = read_plain(*open_input(input, opened_as), n);
            const Read coded = read_coded(*open_input(input, opened_as), n);
            ASSERT_EQ(coded.blocks.size(), plain.blocks.size());
            for (std::size_t i = 0; i < plain.blocks.size(); ++i) {
                ASSERT_EQ(coded.blocks[i].first, plain.blocks[i].first) << "block " << i;
                ASSERT_EQ(*coded.blocks[i].second, *plain.blocks[i].second) << "block " << i;
            }
            EXPECT_EQ(coded.ending, plain.ending);
        }
    }
}

std::vector<std::uint8_t> sponge(const std::vector<std::int32_t>& data, bool with_air = true) {
    NbtWriter doc;
    doc.begin_compound("Schematic")
        .short_tag("Width", 3)
        .short_tag("Height", 2)
        .short_tag("Length", 2);
    doc.begin_compound("Palette");
    if (with_air) doc.int_tag("minecraft:air", 0);
    doc.int_tag("minecraft:a", 1).int_tag("minecraft:b[x=1]", 200).end_compound();
    doc.byte_array("BlockData", testing::var_ints(data)).end_compound();
    return doc.bytes();
}

std::vector<std::uint8_t> qbr() {
    QbrWriter file;
    file.header(-2, 0, 5, 3, 1, 6)
        .define("minecraft:q")
        .define("minecraft:air")
        .run(2, 9)
        .single(4)
        .define("minecraft:r")
        .run(6, 3)
        .run(4, 5)
        .single(2);
    return file.bytes();
}

TEST(CodedRead, SameBlocksAndEndingAsPlainReads) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string_view key;
    } cases[] = {
        {"sponge", sponge({1, 0, 200, 1, 1, 0, 0, 200, 200, 1, 0, 1}), "SPONGE"},
        {"sponge, a number the palette lacks", sponge({1, 0, 200, 1, 7, 0, 0, 1, 1, 1, 1, 1}),
         "SPONGE"},
        {"sponge, no air in the palette", sponge({1, 1, 200, 1, 1, 1, 1, 1, 1, 1, 1, 1}, false),
         "SPONGE"},
        {"qbr", qbr(), "QBR"},
    };
    for (const auto& [name, bytes, key] : cases) {
        SCOPED_TRACE(name);
        expect_same_reads(bytes, key);
    }
}

TEST(CodedRead, CorpusFilesReadTheSameCoded) {
    const fs::path corpus = QUBRA_CORPUS_DIR;
    if (!fs::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    // The smallest files of each format: every reader's storage kinds, without the time of
    // reading the whole corpus again.
    for (const auto& [folder, key] : {std::pair{"sponge", "SPONGE"},
                                      {"structure", "MOJANG"},
                                      {"litematica", "LITEMATICA"},
                                      {"mcedit", "MCEDIT"}}) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(corpus / folder))
            files.push_back(entry.path());
        std::ranges::sort(files, {}, [](const fs::path& p) { return fs::file_size(p); });
        files.resize(std::min<std::size_t>(files.size(), 6));
        for (const fs::path& file : files) {
            SCOPED_TRACE(file.string());
            expect_same_reads(file, key);
        }
    }
}

}  // namespace
}  // namespace qubra
