// Reads every Sponge schematic, structure and Litematica file of the shared corpus in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>

#include "decoded/block_arrays.hpp"
#include "formats/format_table.hpp"
#include "io/file_source.hpp"
#include "nbt/nbt_reader.hpp"
#include "support/manifest.hpp"

namespace qubra {
namespace {

namespace fs = std::filesystem;

// Root of the shared corpus, fixed at build time; each test below skips when it is absent.
const fs::path kCorpus = QUBRA_CORPUS_DIR;

// A file that cannot be opened throws, and the stream is taken with value() unchecked, so the
// refusals the tests expect have to surface later, in boundary(), rather than at open time.
std::unique_ptr<SchematicInputStream> open_file(const fs::path& path, std::string_view key) {
    auto file = FileSource::open(path.string());
    if (!file) throw std::runtime_error("cannot open " + path.string());
    return open_schematic(std::move(*file), key).value();
}

// Only "sponge" maps to the Sponge reader; every other format string opens with the structure
// reader, so this suits just those two folders.
std::unique_ptr<SchematicInputStream> open_stream(const std::string& format, const fs::path& path) {
    return open_file(path, format == "sponge" ? "SPONGE" : "MOJANG");
}

// Column 6 of a manifest row gives the format and column 9 the dimensions.
struct ManifestRow {
    std::string format;
    std::string dims;  // "WxHxL"
};

// Keyed by column 0, the file's path under the corpus such as "sponge/…"; rows with fewer than ten
// fields are dropped, and a repeated name keeps its last row.
std::map<std::string, ManifestRow> manifest() {
    std::map<std::string, ManifestRow> rows;
    for (const auto& fields : testing::manifest_rows(kCorpus)) {
        if (fields.size() > 9) rows[fields[0]] = {fields[6], fields[9]};
    }
    return rows;
}

// Files whose content these readers must refuse, with the exact message; the table is
// shared with the Python suite.
std::map<std::string, std::string> expected_failures() {
    std::map<std::string, std::string> failures;
    // A missing table leaves the map empty; the first test asserts it is not, so the table cannot
    // vanish unnoticed.
    std::ifstream in(QUBRA_CORPUS_FAILURES);
    std::string line;
    while (std::getline(in, line)) {
        // Only the first tab splits a line: the name is before it, and the whole rest, tabs
        // included, is the exact message.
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
    // Without this, a lost table would make every expected failure read as an unexpected one
    // rather than point at the table.
    ASSERT_FALSE(failures.empty());
    std::size_t files = 0;
    for (const auto& [name, row] : rows) {
        // Litematica and MCEdit files have tests of their own below.
        if (!name.starts_with("sponge/") && !name.starts_with("structure/")) continue;
        SCOPED_TRACE(name);
        ++files;
        const std::string format = name.starts_with("sponge/") ? "sponge" : "structure";
        auto stream = open_stream(format, kCorpus / name);
        // A refused file shows as an error here; a successful result may still hold no box, which
        // skips the block checks.
        const auto boundary = stream->boundary();
        const auto failure = failures.find(name);
        // A listed file that reads anyway fails the first expectation; one refused with another
        // message fails the second.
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
        // The box's sizes, in x, y, z order, must match the manifest's "WxHxL" text exactly.
        EXPECT_EQ(
            std::to_string(box.d_x) + "x" + std::to_string(box.d_y) + "x" + std::to_string(box.d_z),
            row.dims);
        const auto blocks = stream->read_to_end_into_vec();
        EXPECT_TRUE(blocks.has_value()) << blocks.error();
        if (!blocks) continue;
        // Reads hand out only non-air blocks inside the box.
        for (const Block& block : *blocks) {
            ASSERT_TRUE(box.contains(block.position));
            ASSERT_FALSE(block.state->is_air());
        }
        // Small reads give the same sequence as one whole read.
        if (box.volume() <= 200'000) {
            // The first stream was read to its end, so the batched read needs a fresh one.
            auto again = open_stream(format, kCorpus / name);
            std::size_t index = 0;
            while (true) {
                // A bulk size of 7 cuts runs and rows at odd places; a successful result with
                // nothing in it marks the end.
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
            // Also catches a batched read that stops before the whole read did.
            EXPECT_EQ(index, blocks->size());
        }
    }
    // A floor on the count, so that a shrunk or misnamed corpus cannot pass by reading nothing.
    EXPECT_GT(files, 50U);
}

// Throws std::bad_variant_access if the value is not a list, which ends the test with an error.
const NbtList& list_of(const NbtValue& value) {
    return std::get<NbtList>(value.value);
}

// The states of one palette of a structure's document tree, in index order.
std::vector<BlockStateRef> states_of(const NbtList& palette) {
    // Each property value must be a string tag, and Name must be present; entries keep the
    // palette's index order, so a block's state number indexes the result directly.
    std::vector<BlockStateRef> states;
    for (const NbtValue& entry : palette.items) {
        std::map<std::string, std::string> properties;
        if (const NbtValue* found = entry.compound().find("Properties")) {
            const NbtCompound& tags = found->compound();
            for (std::size_t i = 0; i < tags.names.size(); ++i)
                properties[tags.names[i]] = std::get<std::string>(tags.values[i].value);
        }
        const auto& name = std::get<std::string>(entry.compound().find("Name")->value);
        states.push_back(BlockState::from_name_and_properties(name, properties));
    }
    return states;
}

// The files with a list of variant palettes hand out their blocks in the states of the first
// palette: checked against the file's document tree, read by the other NBT reader.
TEST(Corpus, VariantStructuresUseTheirFirstPalette) {
    if (!fs::exists(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
    std::size_t files = 0;
    std::size_t differing = 0;  // blocks whose state differs between the first two palettes
    for (const auto& entry : fs::directory_iterator(kCorpus / "structure")) {
        // Only the corpus files with this name prefix hold variant palettes.
        if (!entry.path().filename().string().starts_with("cwgt__")) continue;
        SCOPED_TRACE(entry.path().string());
        ++files;
        const auto document =
            read_nbt_document(decompressing(FileSource::open(entry.path().string()).value()));
        ASSERT_TRUE(document.has_value()) << document.error();
        const NbtCompound& root = document->root.compound();
        // These files must have no single palette, only the list, so the reader has to choose
        // among several.
        ASSERT_EQ(root.find("palette"), nullptr);
        const NbtList& palettes = list_of(*root.find("palettes"));
        ASSERT_GT(palettes.items.size(), 1U);
        const auto first = states_of(list_of(palettes.items[0]));
        const auto second = states_of(list_of(palettes.items[1]));
        std::map<std::tuple<std::int32_t, std::int32_t, std::int32_t>, std::size_t>
            expected;  // the last entry of a position counts
        for (const NbtValue& block : list_of(*root.find("blocks")).items) {
            const NbtList& pos = list_of(*block.compound().find("pos"));
            const auto position = std::tuple(static_cast<std::int32_t>(pos.items[0].integer()),
                                             static_cast<std::int32_t>(pos.items[1].integer()),
                                             static_cast<std::int32_t>(pos.items[2].integer()));
            // The state number indexes a palette; a later block at the same position overwrites an
            // earlier one.
            expected[position] =
                static_cast<std::size_t>(block.compound().find("state")->integer());
        }
        // Reads leave out air, so positions that are air in the first palette are removed before
        // comparing.
        std::erase_if(expected, [&](const auto& item) { return first.at(item.second)->is_air(); });

        auto stream = open_stream("structure", entry.path());
        const auto blocks = stream->read_to_end_into_vec();
        ASSERT_TRUE(blocks.has_value()) << blocks.error();
        // Equal sizes, together with each read block finding its own position below, make the
        // match one to one.
        ASSERT_EQ(blocks->size(), expected.size());
        for (const Block& block : *blocks) {
            const auto [x, y, z] = block.position;
            const auto state = expected.find(std::tuple(x, y, z));
            ASSERT_NE(state, expected.end());
            ASSERT_EQ(*block.state, *first.at(state->second));
            // Counts blocks the second palette would have named differently; without any, the test
            // could not tell which palette was used.
            if (*second.at(state->second) != *block.state) ++differing;
        }
    }
    EXPECT_EQ(files, 20U);
    EXPECT_GT(differing, 0U) << "the first two palettes should tell apart which one was used";
}

// The minimum corner of the regions of a Litematica file, from its own Position and Size tags:
// a negative size reaches from the position towards lower coordinates.
BlockPosition litematica_min_corner(const fs::path& path) {
    const auto document =
        read_nbt_document(decompressing(FileSource::open(path.string()).value())).value();
    // Starts at the largest value, so the first region always sets each axis.
    std::array<std::int64_t, 3> low = {INT64_MAX, INT64_MAX, INT64_MAX};
    for (const NbtValue& region : document.root.compound().find("Regions")->compound().values) {
        const NbtCompound& position = region.compound().find("Position")->compound();
        const NbtCompound& size = region.compound().find("Size")->compound();
        const char* axes[3] = {"x", "y", "z"};
        for (std::size_t axis = 0; axis < 3; ++axis) {
            const std::int64_t p = position.find(axes[axis])->integer();
            const std::int64_t s = size.find(axes[axis])->integer();
            // Position 5 with size -3 covers 3, 4 and 5, so 5 + (-3) + 1 = 3; a size of 3 covers 5
            // to 7, so 5 is kept. The sum is taken in 64 bits before narrowing.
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
        auto stream = open_file(kCorpus / name, "LITEMATICA");
        const auto boundary = stream->boundary();
        ASSERT_TRUE(boundary.has_value()) << boundary.error();
        // Unlike Sponge and structure files, every Litematica file must both read and have a box.
        ASSERT_TRUE(boundary->has_value());
        const Boundary box = **boundary;
        EXPECT_EQ(
            std::to_string(box.d_x) + "x" + std::to_string(box.d_y) + "x" + std::to_string(box.d_z),
            row.dims);
        // The reader's corner must agree with the one worked out independently from the file's own
        // tags.
        EXPECT_EQ((BlockPosition{box.min_x, box.min_y, box.min_z}),
                  litematica_min_corner(kCorpus / name));
        const auto blocks = stream->read_to_end_into_vec();
        ASSERT_TRUE(blocks.has_value()) << blocks.error();
        EXPECT_FALSE(blocks->empty());
        for (const Block& block : *blocks) {
            ASSERT_TRUE(box.contains(block.position));
            ASSERT_FALSE(block.state->is_air());
        }
        // The export runs on a fresh stream, since blocks already read would be left out of it;
        // its count of non-air blocks and its box must match the plain read.
        auto taking = open_file(kCorpus / name, "LITEMATICA");
        const auto arrays = taking->take_arrays();
        ASSERT_TRUE(arrays.has_value()) << arrays.error();
        EXPECT_EQ(arrays->count(), blocks->size());
        EXPECT_EQ(arrays->box(), box);
    }
    // An exact count, so that a file missing from the manifest or a changed folder shows.
    EXPECT_EQ(files, 94U);
}

// Every MCEdit file, wherever the corpus keeps it: by its key and by detection alike.
TEST(Corpus, EveryMCEditFileReads) {
    if (!fs::exists(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
    const auto failures = expected_failures();
    std::size_t files = 0;
    for (const auto& [name, row] : manifest()) {
        // MCEdit files are chosen by the manifest's format column, not by folder, since they sit
        // in more than one place.
        if (row.format != "mcedit") continue;
        SCOPED_TRACE(name);
        ++files;
        auto stream = open_file(kCorpus / name, "MCEDIT");
        const auto boundary = stream->boundary();
        if (const auto failure = failures.find(name); failure != failures.end()) {
            ASSERT_FALSE(boundary.has_value());
            EXPECT_EQ(boundary.error(), failure->second);
            continue;
        }
        ASSERT_TRUE(boundary.has_value()) << boundary.error();
        ASSERT_TRUE(boundary->has_value());
        const Boundary box = **boundary;
        // MCEdit boxes always start at the origin.
        EXPECT_EQ(box, Boundary(0, 0, 0, box.d_x, box.d_y, box.d_z));
        EXPECT_EQ(
            std::to_string(box.d_x) + "x" + std::to_string(box.d_y) + "x" + std::to_string(box.d_z),
            row.dims);
        const auto blocks = stream->read_to_end_into_vec();
        ASSERT_TRUE(blocks.has_value()) << blocks.error();
        for (const Block& block : *blocks) {
            ASSERT_TRUE(box.contains(block.position));
            ASSERT_FALSE(block.state->is_air());
        }
        // Detection must pick the same reader as the explicit key: the same blocks, in the same
        // order, with the same states.
        const auto detected = open_file(kCorpus / name, "AUTO")->read_to_end_into_vec();
        ASSERT_TRUE(detected.has_value()) << detected.error();
        ASSERT_EQ(detected->size(), blocks->size());
        for (std::size_t i = 0; i < blocks->size(); ++i) {
            ASSERT_EQ((*detected)[i].position, (*blocks)[i].position);
            ASSERT_EQ(*(*detected)[i].state, *(*blocks)[i].state);
        }
        // Another fresh stream, for the same reason as the Litematica export.
        const auto arrays = open_file(kCorpus / name, "MCEDIT")->take_arrays();
        ASSERT_TRUE(arrays.has_value()) << arrays.error();
        EXPECT_EQ(arrays->count(), blocks->size());
    }
    EXPECT_EQ(files, 77U);
}

}  // namespace
}  // namespace qubra
