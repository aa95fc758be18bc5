#include <gtest/gtest.h>

#include <set>

#include "formats/format_table.hpp"
#include "support/qbr_writer.hpp"
#include "support/sources.hpp"

namespace qubra {
namespace {

TEST(Formats, DetectionTriesTheFirstFormatsInTheirOrder) {
    std::vector<std::string_view> keys;
    for (const Format& format : formats())
        keys.push_back(format.key);
    ASSERT_GE(keys.size(), 3U);
    EXPECT_EQ((std::vector<std::string_view>(keys.begin(), keys.begin() + 3)),
              (std::vector<std::string_view>{"SPONGE", "MOJANG", "QBR"}));
    EXPECT_EQ(std::set<std::string_view>(keys.begin(), keys.end()).size(), keys.size());
}

TEST(Formats, KeysInAnyCase) {
    EXPECT_EQ(find_format("qbr"), find_format("QBR"));
    EXPECT_EQ(find_format("Mojang")->key, "MOJANG");
    EXPECT_EQ(find_format("AUTO"), nullptr);
    EXPECT_EQ(find_format(std::string_view("QBR\0", 4)), nullptr);
}

TEST(Formats, OpenSchematicBuildsThePipelineForAKey) {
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
    EXPECT_EQ(open_schematic(testing::bytes_source(file), "mojang?").error(),
              "Unknown type: MOJANG?");
    EXPECT_EQ((*open_schematic(testing::bytes_source(file), "SPONGE"))->boundary().error(),
              "Sponge: Failed to read NBT data: NBT: unknown tag type 210 at byte 1");
}

}  // namespace
}  // namespace qubra
