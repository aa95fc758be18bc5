// Reads every Sponge schematic and structure file of the shared corpus in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "io/file_source.hpp"
#include "stream/formats.hpp"

namespace qubra {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = QUBRA_CORPUS_DIR;

std::unique_ptr<SchematicInputStream> open_stream(const std::string& format, const fs::path& path) {
    auto file = FileSource::open(path.string());
    if (!file) throw std::runtime_error("cannot open " + path.string());
    return open_schematic(std::move(*file), format == "sponge" ? "SPONGE" : "MOJANG").value();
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

}  // namespace
}  // namespace qubra
