/*
 * Checks the VarInt and VarLong decoder against tables of byte inputs, decoding each from a memory
 * range and from a byte-at-a-time callback. It also checks that the encoder writes the bytes those
 * tables expect. Each case gives the expected value or fault and how many bytes the decoder must
 * consume, failures included.
 */
#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <vector>

#include "common/var_int.hpp"

namespace qubra {
namespace {

struct VarIntCase {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::expected<std::uint64_t, VarIntFault> expected;
    // Bytes the decoder takes before stopping, whether it succeeds or fails.
    std::size_t consumed;
};

// Decodes `bytes` as a number of width T from memory and from a byte-at-a-time source whose
// end is an error of its own, and checks both against the case.
template <typename T>
void expect_decodes(const VarIntCase& c) {
    SCOPED_TRACE(c.what);
    const std::uint8_t* next = c.bytes.data();
    const auto from_memory = decode_var_int<T>(next, c.bytes.data() + c.bytes.size());
    // The memory decoder advances `next` past what it read, so the difference is the count
    // consumed.
    EXPECT_EQ(static_cast<std::size_t>(next - c.bytes.data()), c.consumed);
    ASSERT_EQ(from_memory.has_value(), c.expected.has_value());
    if (from_memory) {
        EXPECT_EQ(*from_memory, *c.expected);
    } else {
        EXPECT_EQ(from_memory.error(), c.expected.error());
    }

    std::size_t at = 0;
    const auto byte = [&]() -> std::expected<std::uint8_t, std::string> {
        // The source's end comes back as its own text, which the decoder passes on; an overlong
        // number gets the text given to decode_var_int instead.
        if (at == c.bytes.size()) return std::unexpected("source ended");
        return c.bytes[at++];
    };
    const auto from_source = decode_var_int<T>(byte, "too long");
    EXPECT_EQ(at, c.consumed);
    if (c.expected) {
        EXPECT_EQ(from_source.value(), *c.expected);
    } else {
        EXPECT_EQ(from_source.error(),
                  c.expected.error() == VarIntFault::kEnded ? "source ended" : "too long");
    }
}

TEST(VarInt, ThirtyTwoBitsInAtMostFiveBytes) {
    // For 32 bits at most five bytes are read. In the sixth-byte case the fifth byte still carries
    // the 0x80 flag, so decoding fails as too long after 5 bytes, while {0xFF, 0xFF, 0xFF, 0xFF,
    // 0x7F} ends there with its bits above 32 cut off.
    const VarIntCase cases[] = {
        {"zero", {0x00}, 0, 1},
        {"one byte", {0x7F}, 0x7F, 1},
        {"two bytes", {0x80, 0x01}, 0x80, 2},
        {"stops at the first byte without the flag", {0x01, 0x80}, 1, 1},
        {"overlong zero is accepted", {0x80, 0x80, 0x00}, 0, 3},
        {"minus one", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFF, 5},
        {"bits beyond 32 are dropped", {0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 0xFFFFFFFF, 5},
        {"sixth byte announced",
         {0x80, 0x80, 0x80, 0x80, 0x80, 0x00},
         std::unexpected(VarIntFault::kTooLong),
         5},
        {"empty", {}, std::unexpected(VarIntFault::kEnded), 0},
        {"cut short", {0x80, 0x80}, std::unexpected(VarIntFault::kEnded), 2},
    };
    for (const VarIntCase& c : cases)
        expect_decodes<std::uint32_t>(c);
}

TEST(VarInt, SixtyFourBitsInAtMostTenBytes) {
    // Nine 0xFF bytes carry 63 one bits, and the tenth byte decides whether the value ends, loses
    // bits past 64, or announces an eleventh.
    const std::vector<std::uint8_t> nine(9, 0xFF);
    const auto with = [&](std::uint8_t last) {
        auto bytes = nine;
        bytes.push_back(last);
        return bytes;
    };
    const VarIntCase cases[] = {
        {"five bytes keep every bit", {0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 0x7FFFFFFFFULL, 5},
        {"minus one", with(0x01), ~0ULL, 10},
        {"bits beyond 64 are dropped", with(0x7F), ~0ULL, 10},
        {"eleventh byte announced", with(0x80), std::unexpected(VarIntFault::kTooLong), 10},
        {"cut short", nine, std::unexpected(VarIntFault::kEnded), 9},
    };
    for (const VarIntCase& c : cases)
        expect_decodes<std::uint64_t>(c);
}

// What the writers append decodes back to the same value, in the bytes the readers' tables show.
TEST(VarInt, EncodesWhatDecodes) {
    const std::pair<std::uint64_t, std::vector<std::uint8_t>> cases[] = {
        {0, {0x00}},
        {127, {0x7f}},
        {300, {0xac, 0x02}},
        {0xFFFFFFFF, {0xff, 0xff, 0xff, 0xff, 0x0f}},  // the VarInt -1
        {0x514252484452, {0xd2, 0x88, 0xa1, 0x92, 0xa5, 0xa8, 0x14}},
        {UINT64_MAX, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
    };
    for (const auto& [value, bytes] : cases) {
        SCOPED_TRACE(value);
        // A leading 0xEE byte checks that append_var_int adds after existing content rather than
        // overwriting it.
        std::vector<std::uint8_t> out = {0xee};
        append_var_int(out, value);
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 1, out.end()), bytes);
        EXPECT_EQ(var_int_size(value), static_cast<int>(bytes.size()));
        const std::uint8_t* next = bytes.data();
        EXPECT_EQ(decode_var_int<std::uint64_t>(next, bytes.data() + bytes.size()).value(), value);
    }
}

}  // namespace
}  // namespace qubra
