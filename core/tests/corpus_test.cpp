// Reads every Sponge schematic, structure and Litematica file of the shared corpus in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "io/buffered_source.hpp"
#include "io/file_source.hpp"
#include "io/gzip_source.hpp"
#include "nbt/nbt_reader.hpp"
#include "stream/litematica_reader.hpp"
#include "stream/mojang_reader.hpp"
#include "stream/sponge_reader.hpp"

namespace qubra {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = QUBRA_CORPUS_DIR;

std::unique_ptr<ByteSource> pipeline(const fs::path& path) {
    auto file = FileSource::open(path.string());
    if (!file) throw std::runtime_error("cannot open " + path.string());
    return std::make_unique<BufferedSource>(
        std::make_unique<GzipSource>(std::make_unique<BufferedSource>(std::move(*file))));
}

std::unique_ptr<SchematicInputStream> open_stream(const std::string& format, const fs::path& path) {
    if (format == "sponge") return std::make_unique<SpongeSchematicInputStream>(pipeline(path));
    return std::make_unique<MojangSchematicInputStream>(pipeline(path));
}

struct ManifestRow {
    std::string format;
    std::string dims;  // "WxHxL"
};

std::map<std::string, ManifestRow> manifest() {
    std::map<std::string, ManifestRow> rows;
    std::ifstream in(kCorpus / "MANIFEST.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream stream(line);
        std::string field;
        while (std::getline(stream, field, '\t'))
            fields.push_back(field);
        if (fields.size() > 9) rows[fields[0]] = {fields[6], fields[9]};
    }
    return rows;
}

// Files whose content these readers must refuse, with the exact message; the table is
// shared with the Python suite.
std::map<std::string, std::string> expected_failures() {
    std::map<std::string, std::string> failures;
    std::ifstream in(QUBRA_CORPUS_FAILURES);
    std::string line;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        if (line.empty() || line.starts_with('#') || tab == std::string::npos) continue;
        failures[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return failures;
}

TEST(Corpus, EveryFileReadsOrFailsAsExpected) {
    if (!fs::exists(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
    const auto rows = manifest();
    const auto failures = expected_failures();
    ASSERT_FALSE(failures.empty());
    std::size_t files = 0;
    for (const auto& [name, row] : rows) {
        if (!name.starts_with("sponge/") && !name.starts_with("structure/")) continue;
        SCOPED_TRACE(name);
        ++files;
        const std::string format = name.starts_with("sponge/") ? "sponge" : "structure";
        auto stream = open_stream(format, kCorpus / name);
        const auto boundary = stream->boundary();
        const auto failure = failures.find(name);
        if (failure != failures.end()) {
            EXPECT_FALSE(boundary.has_value());
            if (!boundary) {
                EXPECT_EQ(boundary.error(), failure->second);
            }
            continue;
        }
        EXPECT_TRUE(boundary.has_value()) << boundary.error();
        if (!boundary || !*boundary) continue;
        const Boundary box = **boundary;
        EXPECT_EQ(
            std::to_string(box.d_x) + "x" + std::to_string(box.d_y) + "x" + std::to_string(box.d_z),
            row.dims);
        const auto blocks = stream->read_to_end_into_vec();
        EXPECT_TRUE(blocks.has_value()) << blocks.error();
        if (!blocks) continue;
        for (const Block& block : *blocks) {
            ASSERT_TRUE(box.contains(block.position));
            ASSERT_FALSE(block.state->is_air());
        }
        // Small reads give the same sequence as one whole read.
        if (box.volume() <= 200'000) {
            auto again = open_stream(format, kCorpus / name);
            std::size_t index = 0;
            while (true) {
                auto next = again->read_next(7);
                ASSERT_TRUE(next.has_value()) << next.error();
                if (!*next) break;
                for (const Block& block : **next) {
                    ASSERT_LT(index, blocks->size());
                    ASSERT_EQ(block.position, (*blocks)[index].position);
                    ASSERT_EQ(*block.state, *(*blocks)[index].state);
                    ++index;
                }
            }
            EXPECT_EQ(index, blocks->size());
        }
    }
    EXPECT_GT(files, 50U);
}

// The minimum corner of the regions of a Litematica file, from its own Position and Size tags:
// a negative size reaches from the position towards lower coordinates.
BlockPosition litematica_min_corner(const fs::path& path) {
    const auto document = read_nbt_document(pipeline(path)).value();
    std::array<std::int64_t, 3> low = {INT64_MAX, INT64_MAX, INT64_MAX};
    for (const NbtValue& region : document.root.compound().find("Regions")->compound().values) {
        const NbtCompound& position = region.compound().find("Position")->compound();
        const NbtCompound& size = region.compound().find("Size")->compound();
        const char* axes[3] = {"x", "y", "z"};
        for (std::size_t axis = 0; axis < 3; ++axis) {
            const std::int64_t p = position.find(axes[axis])->integer();
            const std::int64_t s = size.find(axes[axis])->integer();
            low[axis] = std::min(low[axis], s < 0 ? p + s + 1 : p);
        }
    }
    return {static_cast<std::int32_t>(low[0]), static_cast<std::int32_t>(low[1]),
            static_cast<std::int32_t>(low[2])};
}

TEST(Corpus, EveryLitematicaFileReads) {
    if (!fs::exists(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
    std::size_t files = 0;
    for (const auto& [name, row] : manifest()) {
        if (!name.starts_with("litematica/")) continue;
        SCOPED_TRACE(name);
        ++files;
        auto stream = new_litematica_stream(pipeline(kCorpus / name));
        const auto boundary = stream->boundary();
        ASSERT_TRUE(boundary.has_value()) << boundary.error();
        ASSERT_TRUE(boundary->has_value());
        const Boundary box = **boundary;
        EXPECT_EQ(
            std::to_string(box.d_x) + "x" + std::to_string(box.d_y) + "x" + std::to_string(box.d_z),
            row.dims);
        EXPECT_EQ((BlockPosition{box.min_x, box.min_y, box.min_z}),
                  litematica_min_corner(kCorpus / name));
        const auto blocks = stream->read_to_end_into_vec();
        ASSERT_TRUE(blocks.has_value()) << blocks.error();
        EXPECT_FALSE(blocks->empty());
        for (const Block& block : *blocks) {
            ASSERT_TRUE(box.contains(block.position));
            ASSERT_FALSE(block.state->is_air());
        }
        auto taking = new_litematica_stream(pipeline(kCorpus / name));
        const auto arrays = taking->take_arrays();
        ASSERT_TRUE(arrays.has_value()) << arrays.error();
        EXPECT_EQ(arrays->count(), blocks->size());
        EXPECT_EQ(arrays->box(), box);
    }
    EXPECT_EQ(files, 94U);
}

}  // namespace
}  // namespace qubra
