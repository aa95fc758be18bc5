/*
 * Checks BlockState parsing from text and the difference strings applied by update, including
 * their size limits, then state equality, hashing and the SipHash function behind it, and air
 * detection. The parameterized suites each carry either an expected name and property list or an
 * exact error message, and the test body picks its branch from whether that message is empty. The
 * last test calls the shared air accessor from several threads and expects one object for all of
 * them.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/block_state.hpp"
#include "common/siphash.hpp"

namespace qubra {
namespace {

// One from_string case; properties are compared as a whole with ==, so both their contents and
// their order must match.
struct ParseCase {
    std::string input;
    std::string name;  // empty when an error is expected
    Properties properties;
    std::string error;
};

class FromString : public testing::TestWithParam<ParseCase> {};

TEST_P(FromString, ParsesOrRejects) {
    const ParseCase& c = GetParam();
    const auto result = BlockState::from_string(c.input);
    // A non-empty expected error selects the rejection branch; name and properties are then not
    // checked.
    if (!c.error.empty()) {
        ASSERT_FALSE(result.has_value()) << c.input;
        EXPECT_EQ(result.error(), c.error);
        return;
    }
    // The streamed error text is only evaluated if the assertion fails, which is exactly when the
    // result holds an error.
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ((*result)->name(), c.name);
    EXPECT_EQ((*result)->properties(), c.properties);
}

// Prefix shared by every from_string rejection message in the cases below.
const std::string kMalformed = "Malformed BlockState string: ";

// The cases show that surrounding whitespace, including non-ASCII spaces, is trimmed from a plain
// name, that a name without brackets is taken as it stands, and that a property list needs a
// namespaced name with a lowercase path and non-empty keys and values. Cases are named by index,
// since many inputs hold characters that cannot appear in a test name.
INSTANTIATE_TEST_SUITE_P(
    Grammar, FromString,
    testing::Values(
        ParseCase{"minecraft:oak_log[axis=y]", "minecraft:oak_log", {{"axis", "y"}}, ""},
        ParseCase{"minecraft:oak_log[]", "minecraft:oak_log", {}, ""},
        ParseCase{"minecraft:oak_log[,]", "", {}, kMalformed + "empty property key or value"},
        ParseCase{"  stone  ", "stone", {}, ""},
        ParseCase{"\u3000\u00a0stone\u2028", "stone", {}, ""},
        ParseCase{"Any Thing!", "Any Thing!", {}, ""},
        ParseCase{"stone[a=b]", "", {}, kMalformed + "'stone' must start with 'minecraft:'"},
        ParseCase{"[a=b]", "", {}, kMalformed + "'' must start with 'minecraft:'"},
        ParseCase{" minecraft:x[a=b]",
                  "",
                  {},
                  kMalformed + "' minecraft:x' must start with 'minecraft:'"},
        ParseCase{"minecraft:Stone[a=b]", "", {}, kMalformed + "illegal character in path 'Stone'"},
        // Other namespaces, as mods name their blocks.
        ParseCase{"dimdoors:block_ag_dim_minecraft_oak_door[half=lower]",
                  "dimdoors:block_ag_dim_minecraft_oak_door",
                  {{"half", "lower"}},
                  ""},
        ParseCase{
            "my-mod.v2:pipes/copper-1.5 [a=b]", "my-mod.v2:pipes/copper-1.5", {{"a", "b"}}, ""},
        ParseCase{"Mod:x[a=b]", "", {}, kMalformed + "'Mod:x' must start with 'minecraft:'"},
        ParseCase{":x[a=b]", "", {}, kMalformed + "':x' must start with 'minecraft:'"},
        ParseCase{"my/mod:x[a=b]", "", {}, kMalformed + "'my/mod:x' must start with 'minecraft:'"},
        ParseCase{"mod:X[a=b]", "", {}, kMalformed + "illegal character in path 'X'"},
        ParseCase{"mod:a:b[a=b]", "", {}, kMalformed + "illegal character in path 'a:b'"},
        ParseCase{"mod: [a=b]", "", {}, kMalformed + "empty path in 'mod: '"},
        ParseCase{
            "minecraft:stone [ a = b , c=d ]", "minecraft:stone", {{"a", "b"}, {"c", "d"}}, ""},
        ParseCase{"minecraft:[a=b]", "minecraft:", {{"a", "b"}}, ""},
        ParseCase{"minecraft:x[a=b=c]", "minecraft:x", {{"a", "b"}}, ""},
        ParseCase{"minecraft:x[a=bc", "minecraft:x", {{"a", "b"}}, ""},
        ParseCase{
            "minecraft:x[a=b] ", "", {}, kMalformed + "illegal character in property value 'b]'"},
        ParseCase{
            "minecraft:x[a=0.5]", "", {}, kMalformed + "illegal character in property value '0.5'"},
        ParseCase{
            "minecraft:x[a.b=1]", "", {}, kMalformed + "illegal character in property key 'a.b'"},
        ParseCase{"minecraft:x[a]", "", {}, kMalformed + "empty property key or value"},
        ParseCase{"minecraft:x[a=1,]", "", {}, kMalformed + "empty property key or value"},
        ParseCase{"minecraft:x[A-1=+_]", "minecraft:x", {{"A-1", "+_"}}, ""},
        ParseCase{"a]", "", {}, kMalformed + "missing '['"},
        ParseCase{"   ", "", {}, kMalformed + "empty input"},
        ParseCase{"", "", {}, kMalformed + "empty input"},
        // A '[' as the last character, or a multi-byte last character, cannot close the list.
        ParseCase{"minecraft:x[", "", {}, kMalformed + "missing ']'"},
        ParseCase{"minecraft:x[a=b\u00e9", "", {}, kMalformed + "missing ']'"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// One update case: the difference string applied to an oak log with axis and waterlogged
// properties.
struct UpdateCase {
    std::string diff;
    std::string name;
    Properties properties;
    std::string error;
};

class Update : public testing::TestWithParam<UpdateCase> {};

TEST_P(Update, DerivesFromOakLog) {
    const UpdateCase& c = GetParam();
    // The base lists axis before waterlogged, so the expected lists show where a changed or added
    // key ends up.
    const auto base =
        BlockState::create("minecraft:oak_log", {{"axis", "y"}, {"waterlogged", "false"}});
    const auto result = BlockState::update(*base, c.diff);
    if (!c.error.empty()) {
        ASSERT_FALSE(result.has_value()) << c.diff;
        EXPECT_EQ(result.error(), c.error);
        return;
    }
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ((*result)->name(), c.name);
    EXPECT_EQ((*result)->properties(), c.properties);
}

// Prefix shared by every update rejection message.
const std::string kDiff = "Malformed difference string: ";

// Setting an existing key removes it and appends the new pair at the end, as '+axis=x' shows,
// while other added keys go after the existing ones and duplicates are kept. A pair without '='
// adds nothing, everything after the first '=' is the value, spaces are dropped before checking,
// and text before the sign becomes the new type name. The difference is capped at 4096 characters,
// and 65 letters with no sign are read as a type name that is too long.
INSTANTIATE_TEST_SUITE_P(
    Grammar, Update,
    testing::Values(
        UpdateCase{"+axis=x", "minecraft:oak_log", {{"waterlogged", "false"}, {"axis", "x"}}, ""},
        UpdateCase{"", "minecraft:oak_log", {{"axis", "y"}, {"waterlogged", "false"}}, ""},
        UpdateCase{"+a", "minecraft:oak_log", {{"axis", "y"}, {"waterlogged", "false"}}, ""},
        UpdateCase{
            "+=x", "minecraft:oak_log", {{"axis", "y"}, {"waterlogged", "false"}, {"", "x"}}, ""},
        UpdateCase{" - waterlogged ", "minecraft:oak_log", {{"axis", "y"}}, ""},
        UpdateCase{"minecraft:spruce_log+axis=x",
                   "minecraft:spruce_log",
                   {{"waterlogged", "false"}, {"axis", "x"}},
                   ""},
        UpdateCase{"-axis,waterlogged+c=1", "minecraft:oak_log", {{"c", "1"}}, ""},
        UpdateCase{"+a=1-a",
                   "minecraft:oak_log",
                   {{"axis", "y"}, {"waterlogged", "false"}, {"a", "1"}},
                   ""},
        UpdateCase{"+a=1,a=2",
                   "minecraft:oak_log",
                   {{"axis", "y"}, {"waterlogged", "false"}, {"a", "1"}, {"a", "2"}},
                   ""},
        UpdateCase{"+k=a=b",
                   "minecraft:oak_log",
                   {{"axis", "y"}, {"waterlogged", "false"}, {"k", "a=b"}},
                   ""},
        UpdateCase{"+a=1.5", "", {}, kDiff + "illegal character in '+a=1.5'"},
        UpdateCase{" + a = [ ", "", {}, kDiff + "illegal character in '+a=['"},
        UpdateCase{std::string(4097, 'a'), "", {}, kDiff + "length 4097 exceeds maximum of 4096"},
        UpdateCase{std::string(65, 'a'), "", {}, kDiff + "new type name too long"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Builds a sign followed by count comma-separated keys k0, k1 and so on, each with '=v' when
// with_value is set; many('+', 2, true) gives '+k0=v,k1=v'.
std::string many(char sign, int count, bool with_value) {
    std::string text(1, sign);
    for (int i = 0; i < count; ++i) {
        text += (i ? "," : "") + std::string("k") + std::to_string(i) + (with_value ? "=v" : "");
    }
    return text;
}

TEST(UpdateLimits, PropertyCountsAndNameLength) {
    const auto base = BlockState::create("minecraft:stone", {});
    // 256 keys pass and 257 fail, for removals and additions alike, which pins both limits at 256.
    EXPECT_TRUE(BlockState::update(*base, many('-', 256, false)).has_value());
    EXPECT_EQ(BlockState::update(*base, many('-', 257, false)).error(),
              kDiff + "too many properties to remove");
    EXPECT_TRUE(BlockState::update(*base, many('+', 256, true)).has_value());
    EXPECT_EQ(BlockState::update(*base, many('+', 257, true)).error(),
              kDiff + "too many properties to add");

    // The name limit also applies to a kept name: a 65-character base fails for '+a=b' even though
    // that difference names no type.
    const auto long_name = BlockState::create(std::string(65, 'n'), {});
    EXPECT_EQ(BlockState::update(*long_name, "+a=b").error(), kDiff + "new type name too long");
    // An empty difference is no change at all, whatever the name.
    EXPECT_TRUE(BlockState::update(*long_name, "  ").has_value());
}

// Two states built from equal input compare equal and hash alike, while the same pairs in another
// order compare unequal.
TEST(BlockStateIdentity, EqualityIsOrderSensitiveAndHashMatches) {
    const auto a = BlockState::create("minecraft:x", {{"a", "1"}, {"b", "2"}});
    const auto b = BlockState::create("minecraft:x", {{"a", "1"}, {"b", "2"}});
    const auto swapped = BlockState::create("minecraft:x", {{"b", "2"}, {"a", "1"}});
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_FALSE(*a == *swapped);
    // Name and properties are separated in the hashed bytes, so moving text across them
    // changes the hash.
    EXPECT_NE(BlockState::create("ab", {})->hash(), BlockState::create("a", {{"b", ""}})->hash());
}

// The hashed bytes are the name, then each key and each value, every one followed by a 0xff byte.
TEST(BlockStateIdentity, HashIsSipHash13OfTheSeparatedBytes) {
    const auto state = BlockState::create("minecraft:x", {{"a", "1"}});
    EXPECT_EQ(state->hash(), siphash13_zero_key(std::string("minecraft:x\xff"
                                                            "a\xff"
                                                            "1\xff")));
}

// The last two arguments are the round counts, 2 and 4 for SipHash-2-4.
TEST(SipHash, ReferenceVectorOfSipHash24) {
    // Reference vector of the SipHash paper: key 00..0f, empty message.
    EXPECT_EQ(siphash("", 0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, 2, 4),
              0x726fdb47dd0e0e31ULL);
    // Bytes 0 through 14: one full 8-byte block plus a 7-byte tail, so the tail handling is
    // exercised as well.
    std::string fifteen;
    for (char c = 0; c < 15; ++c)
        fifteen.push_back(c);
    EXPECT_EQ(siphash(fifteen, 0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, 2, 4),
              0xa129ca6149be45e5ULL);
}

// The input is a map, so the properties come out in key order, facing before half, not in the
// order written.
TEST(BlockStateIdentity, FromNameAndPropertiesCopiesInMapOrder) {
    const auto state = BlockState::from_name_and_properties("minecraft:stairs",
                                                            {{"half", "top"}, {"facing", "north"}});
    EXPECT_EQ(state->properties(), (Properties{{"facing", "north"}, {"half", "top"}}));
}

// Each of the three air names counts as air whatever its properties, but only with the namespace,
// and air_arc hands out one shared state.
TEST(Air, NamesAndSharedState) {
    EXPECT_TRUE(BlockState::create("minecraft:cave_air", {{"x", "1"}})->is_air());
    EXPECT_TRUE(BlockState::create("minecraft:void_air", {})->is_air());
    EXPECT_FALSE(BlockState::create("cave_air", {})->is_air());
    EXPECT_EQ(BlockState::air_arc().get(), BlockState::air_arc().get());
    EXPECT_EQ(BlockState::air_arc()->name(), "minecraft:air");

    // Each of the eight threads writes only its own slot, and all slots must end up holding the
    // same pointer.
    std::vector<const BlockState*> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = BlockState::air_arc().get(); });
    for (auto& thread : threads)
        thread.join();
    for (const BlockState* state : seen)
        EXPECT_EQ(state, BlockState::air_arc().get());
}

}  // namespace
}  // namespace qubra
