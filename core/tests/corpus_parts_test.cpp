// Block entities and entities of every corpus file of the formats that hold them, read in
// place: each call succeeds, and in the smaller files every block entity is checked against
// the block at its position.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <tuple>

#include "formats/format_table.hpp"
#include "io/file_source.hpp"
#include "support/manifest.hpp"

namespace qubra {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = QUBRA_CORPUS_DIR;

// Corpus file -> reader key, for the formats with block entities and entities.
std::map<std::string, std::string> corpus_files() {
    const std::map<std::string, std::string> keys = {{"sponge", "SPONGE"},
                                                     {"structure", "MOJANG"},
                                                     {"litematic", "LITEMATICA"},
                                                     {"mcedit", "MCEDIT"},
                                                     {"mcstructure", "MCSTRUCTURE"}};
    std::map<std::string, std::string> files;
    for (const auto& fields : testing::manifest_rows(kCorpus)) {
        if (fields.size() < 7) continue;
        if (const auto key = keys.find(fields[6]); key != keys.end())
            files[fields[0]] = key->second;
    }
    return files;
}

constexpr std::uint64_t kCheckedVolume = 4'000'000;  // block positions checked below this

TEST(CorpusParts, EveryFileGivesItsBlockEntitiesAndEntities) {
    if (!fs::exists(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
    std::size_t files = 0, block_entities = 0, entities = 0, checked = 0, on_blocks = 0;
    for (const auto& [name, key] : corpus_files()) {
        SCOPED_TRACE(name);
        auto file = FileSource::open((kCorpus / name).string());
        ASSERT_TRUE(file);
        auto stream = open_schematic(std::move(*file), key).value();
        const auto box = stream->boundary();
        if (!box) continue;  // refused as a whole, as the block reads' corpus test lists
        ++files;
        const auto found = stream->block_entities();
        ASSERT_TRUE(found) << found.error();
        const auto found_entities = stream->entities();
        ASSERT_TRUE(found_entities) << found_entities.error();
        block_entities += found->size();
        entities += found_entities->size();
        if (found->empty() || !*box || (*box)->volume() > kCheckedVolume) continue;
        std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, bool> solid;
        const auto blocks = stream->read_to_end_into_vec();
        ASSERT_TRUE(blocks) << blocks.error();
        for (const Block& block : *blocks)
            solid[{block.position.x, block.position.y, block.position.z}] = !block.state->is_air();
        for (const BlockEntity& block_entity : *found) {
            const auto& p = block_entity.position;
            ++checked;
            const auto at = solid.find({p.x, p.y, p.z});
            on_blocks += at != solid.end() && at->second ? 1 : 0;
        }
    }
    std::cout << files << " files: " << block_entities << " block entities, " << entities
              << " entities; of " << checked << " checked block entities " << on_blocks
              << " sit on a block\n";
    EXPECT_GT(files, 250U);
    // Real files keep a few stale entries on air, never many.
    EXPECT_GT(on_blocks * 100, checked * 95);
}

}  // namespace
}  // namespace qubra
