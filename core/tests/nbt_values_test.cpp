/*
 * Tests the generic NbtValueParser, which walks a document and hands each value to a builder. Here
 * the builder is TreeBuilder, which rebuilds the core's own NbtValue tree, so the parser's result
 * can be compared with the tree reader through the tree writer's bytes. The file also covers
 * little-endian round trips, reads across small refills and matching failure texts on bad input.
 * It further tests modified UTF-8 both ways, the limits of NbtWriter, gzip detection in
 * nbt_document_source and gzip_compress at any ratio. Last comes a byte-for-byte round trip over
 * an on-disk corpus.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/utf8.hpp"
#include "io/gzip_compress.hpp"
#include "io/gzip_source.hpp"
#include "nbt/modified_utf8.hpp"
#include "nbt/nbt_reader.hpp"
#include "nbt/nbt_source.hpp"
#include "nbt/nbt_tree_writer.hpp"
#include "nbt/nbt_value_parser.hpp"
#include "nbt/nbt_writer.hpp"
#include "support/nbt_writer.hpp"
#include "support/sources.hpp"

namespace qubra {
namespace {

namespace fs = std::filesystem;
using testing::bytes_source;
using Bytes = std::vector<std::uint8_t>;

// Builds the core's own tree, so that the value parser can be checked against the tree
// reader and the tree writer.
class TreeBuilder {
  public:
    using Value = NbtValue;
    using Key = std::string;

    Value integer(TagKind kind, std::int64_t value) { return {kind, value}; }
    Value floating(TagKind kind, double value) { return {kind, value}; }
    Value string(std::string_view text) { return {TagKind::String, std::string(text)}; }
    // Byte arrays are copied as they are; int and long arrays are decoded from raw bytes in the
    // document's order.
    Value array(TagKind kind, std::span<const std::uint8_t> raw, std::endian order) {
        if (kind == TagKind::ByteArray) return {kind, Bytes(raw.begin(), raw.end())};
        if (kind == TagKind::IntArray) return {kind, numbers<std::int32_t>(raw, order)};
        return {kind, numbers<std::int64_t>(raw, order)};
    }
    // Sizes the shared buffer to length × element width and hands the parser a span to fill. An
    // IntArray of 3 gets 12 bytes. The returned value is a placeholder until finish_array().
    Value array_storage(TagKind kind, std::uint32_t length, std::span<std::uint8_t>& storage) {
        storage_.assign(length * (kind == TagKind::ByteArray  ? 1
                                  : kind == TagKind::IntArray ? 4
                                                              : 8),
                        0);
        // The span points into storage_, so it stays valid only until the next array_storage()
        // call.
        storage = storage_;
        return {kind, {}};
    }
    // The array is made once its bytes are in, replacing the value array_storage() gave.
    void finish_array(Value& value, TagKind kind, std::span<std::uint8_t> storage,
                      std::endian order) {
        value = array(kind, storage, order);
    }
    // The length is ignored; items arrive one at a time through append().
    Value list(TagKind kind, std::uint32_t) { return {TagKind::List, NbtList{kind, {}}}; }
    // Lists of numbers come whole, as to qubra.nbt's builder.
    Value integer_list(TagKind kind, std::span<const std::int64_t> values) {
        return number_list(kind, values);
    }
    Value floating_list(TagKind kind, std::span<const double> values) {
        return number_list(kind, values);
    }
    void append(Value& list, Value item) {
        std::get<NbtList>(list.value).items.push_back(std::move(item));
    }
    Value compound() { return {TagKind::Compound, NbtCompound{}}; }
    Key key(std::string_view text) { return std::string(text); }
    // Names and values are pushed as parallel vectors in document order, so a repeated name adds a
    // second entry.
    void insert(Value& compound, Key key, Value item) {
        compound.compound().names.push_back(std::move(key));
        compound.compound().values.push_back(std::move(item));
    }

  private:
    Bytes storage_;

    // Each number becomes its own NbtValue of the list's element kind.
    template <typename Number>
    static Value number_list(TagKind kind, std::span<const Number> values) {
        NbtList list{kind, {}};
        for (const Number value : values)
            list.items.push_back({kind, value});
        return {TagKind::List, std::move(list)};
    }

    // Copies the raw bytes into T values, then byte-swaps each one when the document order differs
    // from the host's. For example, the big-endian bytes 00 00 00 07 load as 0x07000000 on a
    // little-endian host, and the swap gives 7.
    template <typename T>
    static std::vector<T> numbers(std::span<const std::uint8_t> raw, std::endian order) {
        std::vector<T> out(raw.size() / sizeof(T));
        // The empty check keeps memcpy away from the data pointers of empty containers.
        if (!raw.empty()) std::memcpy(out.data(), raw.data(), raw.size());
        if (order != std::endian::native) {
            for (T& value : out)
                value = std::byteswap(value);
        }
        return out;
    }
};

// A missing or mistyped builder method fails at compile time here rather than deep inside the
// parser template.
static_assert(NbtNumberListBuilder<TreeBuilder>);

template <std::endian Order>
std::expected<NbtDocument, std::string> parse(std::unique_ptr<ByteSource> source) {
    BasicNbtInput<Order> input(std::move(source));
    TreeBuilder builder;
    auto built = NbtValueParser<Order, TreeBuilder>(input, builder).document();
    if (!built) return std::unexpected(built.error());
    return NbtDocument{std::move(built->root_name), std::move(built->root)};
}

Bytes sample_document() {
    testing::NbtWriter doc;
    // Covers every tag kind, including a float written as raw bytes and a string holding NUL and a
    // surrogate pair in their modified forms.
    doc.begin_compound("root")
        .byte_tag("b", -2)
        .short_tag("s", -300)
        .int_tag("i", 70000)
        .long_tag("l", -5'000'000'000)
        .double_tag("d", 1.5)
        .string_tag("t", "h\xC3\xA9 \xC0\x80 \xED\xA0\xBD\xED\xB8\x80")
        .byte_array("ba", {1, 2, 255})
        .int_array("ia", {-1, 7})
        .long_array("la", {1LL << 40, -3})
        .begin_list("list", TagKind::Compound, 2)
        .begin_compound()
        .int_list("pos", {1, 2, 3})
        .end_compound()
        .begin_compound()
        .end_compound()
        .end_list()
        .begin_list("empty", TagKind::End, 0)
        .end_list()
        .raw({5, 0, 1, 'f', 0x3f, 0xc0, 0, 0})  // Float "f" 1.5
        .end_compound();
    return doc.bytes();
}

TEST(NbtValues, ParserBuildsWhatTheTreeReaderReads) {
    const Bytes bytes = sample_document();
    const auto parsed = parse<std::endian::big>(bytes_source(bytes)).value();
    const auto read = read_nbt_document(bytes_source(bytes)).value();
    // The trees are compared through the writer's bytes, not by comparing trees directly.
    EXPECT_EQ(write_nbt_document(parsed).value(), write_nbt_document(read).value());
    EXPECT_EQ(write_nbt_document(read).value(), bytes) << "the tree writer writes back each tag";
    EXPECT_EQ(parsed.root_name, "root");
}

TEST(NbtValues, LittleEndianReadsWhatLittleEndianWrites) {
    const auto document = read_nbt_document(bytes_source(sample_document())).value();
    const Bytes little = write_nbt_document(document, std::endian::little).value();
    // The two byte orders must actually give different bytes, or the round trip below would prove
    // nothing.
    EXPECT_NE(little, sample_document());
    const auto parsed = parse<std::endian::little>(bytes_source(little)).value();
    EXPECT_EQ(write_nbt_document(parsed, std::endian::little).value(), little);
    EXPECT_EQ(write_nbt_document(parsed).value(), sample_document());
    EXPECT_EQ(std::get<std::vector<std::int64_t>>(parsed.root.compound().find("la")->value),
              (std::vector<std::int64_t>{1LL << 40, -3}));
}

TEST(NbtValues, ReadsAcrossRefillsAsWhole) {
    const Bytes bytes = sample_document();
    // Pieces of 1, 3 and 7 bytes split multi-byte fields across refills.
    for (std::size_t piece : {1, 3, 7}) {
        const auto parsed =
            parse<std::endian::big>(std::make_unique<testing::ScriptedSource>(bytes, piece));
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(write_nbt_document(*parsed).value(), bytes) << "pieces of " << piece;
    }
}

TEST(NbtValues, HostileInputFailsAsTheTreeReaderDoes) {
    testing::NbtWriter deep;
    deep.begin_compound();
    for (int i = 0; i < 600; ++i)
        deep.begin_list("", TagKind::List, 1);
    const Bytes whole = sample_document();
    // Empty input, an unfinished root, a cut-short document, bad lengths and counts, an unknown
    // type, a list of End, a bad string and over-deep nesting. Each must fail in both readers with
    // the same text.
    const Bytes cases[] = {
        {},
        {10, 0},
        Bytes(whole.begin(), whole.end() - 5),
        testing::NbtWriter().begin_compound().raw({7, 0, 1, 'a', 0x7f, 0xff, 0xff, 0xff}).bytes(),
        testing::NbtWriter().begin_compound().raw({12, 0, 1, 'a', 0x7f, 0xff, 0xff, 0xff}).bytes(),
        testing::NbtWriter().begin_compound().begin_list("l", TagKind::Int, 10'000'001).bytes(),
        testing::NbtWriter().begin_compound().begin_list("l", TagKind::Long, 9'000'000).bytes(),
        testing::NbtWriter().begin_compound().raw({11, 0, 0, 0xff, 0xff, 0xff, 0xfe}).bytes(),
        testing::NbtWriter().begin_compound().raw({13, 0, 0}).bytes(),
        testing::NbtWriter().begin_compound().begin_list("l", TagKind::End, 2).bytes(),
        testing::NbtWriter().begin_compound().raw({8, 0, 1, 'a', 0, 1, 0xff}).bytes(),
        deep.bytes(),
    };
    for (const Bytes& bytes : cases) {
        const auto parsed = parse<std::endian::big>(bytes_source(bytes));
        const auto read = read_nbt_document(bytes_source(bytes));
        ASSERT_FALSE(parsed);
        ASSERT_FALSE(read);
        EXPECT_EQ(parsed.error(), read.error());
    }
}

TEST(NbtValues, ModifiedUtf8) {
    const struct {
        std::string utf8;
        std::string modified;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {std::string("a\0b", 3),
         "a\xC0\x80"
         "b"},
        {"\xC3\xA9\xE2\x82\xAC", "\xC3\xA9\xE2\x82\xAC"},
        {"\xF0\x9F\x98\x80", "\xED\xA0\xBD\xED\xB8\x80"},
    };
    for (const auto& c : cases) {
        std::string out;
        // The encoder appends to out and returns false on input it refuses.
        ASSERT_TRUE(append_modified_utf8(c.utf8, out));
        EXPECT_EQ(out, c.modified);
        std::string back;
        ASSERT_TRUE(decode_modified_utf8(out, back));
        EXPECT_EQ(back, c.utf8);
    }
    // Invalid bytes and a truncated character are refused. So are an encoded lone surrogate and
    // the two-byte NUL, which are modified forms rather than standard UTF-8 input.
    for (const std::string bad : {"\xFF", "\xC3", "\xED\xA0\xBD", "\xC0\x80"}) {
        std::string out;
        EXPECT_FALSE(append_modified_utf8(bad, out)) << bad;
    }
}

TEST(NbtValues, WriterRefusesWhatNbtCannotHold) {
    NbtWriter writer;
    // A string longer than 65535 bytes is refused with its size in the message; exactly 65535 is
    // accepted.
    EXPECT_EQ(writer.string(std::string(65536, 'a')).error(),
              "NBT: a string of 65536 bytes is longer than 65535");
    EXPECT_TRUE(writer.string(std::string(65535, 'a')));
    // Invalid UTF-8 is refused with the offset of the bad byte, here 0.
    EXPECT_EQ(writer.string("\xFF").error(), "NBT: Invalid UTF-8 at byte 0");
}

TEST(NbtValues, GzipIsToldByItsMagic) {
    const Bytes plain = sample_document();
    const Bytes compressed = gzip_compress(plain, 6).value();
    ASSERT_EQ(compressed[0], 0x1f);
    // Plain and gzip input both come out as the plain document.
    for (const Bytes& input : {plain, compressed}) {
        auto source = nbt_document_source(bytes_source(input)).value();
        EXPECT_EQ(testing::drain(*source).value(), plain);
    }
    // Empty input, a lone 0x1f and a lone 0x0a pass through unchanged, so one byte of the magic is
    // not enough to switch to gzip.
    for (const Bytes& input : {Bytes{}, Bytes{0x1f}, Bytes{0x0a}}) {
        auto source = nbt_document_source(bytes_source(input)).value();
        EXPECT_EQ(testing::drain(*source).value(), input);
    }
    // Level 10 is refused.
    EXPECT_FALSE(gzip_compress(plain, 10));
}

// The output starts small and grows: input that barely deflates (stored at level 0, or
// noise) and input that shrinks to nothing both come back whole.
TEST(NbtValues, GzipTakesInputOfAnyRatio) {
    // Noise from a linear congruential generator seeded with 1, keeping the top byte of each
    // state; the same bytes come out on every run.
    Bytes noise(300'000);
    std::uint32_t state = 1;
    for (std::uint8_t& byte : noise) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    // Noise, a long run of one byte and empty input, each compressed at levels 0 and 6, must all
    // drain back whole.
    for (const Bytes& plain : {noise, Bytes(300'000, 7), Bytes{}}) {
        for (const int level : {0, 6}) {
            const Bytes compressed = gzip_compress(plain, level).value();
            auto source = nbt_document_source(bytes_source(compressed)).value();
            EXPECT_EQ(testing::drain(*source).value(), plain);
        }
    }
}

Bytes file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Every corpus document, read and written again, gives the same bytes; Bedrock's are
// little-endian and uncompressed.
TEST(NbtValues, CorpusWritesBackByteForByte) {
    // The corpus location comes from the build as QUBRA_CORPUS_DIR; without it on disk the test is
    // skipped, not failed.
    const fs::path corpus = QUBRA_CORPUS_DIR;
    if (!fs::exists(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        const std::string extension = entry.path().extension().string();
        // Only regular files count, and .tsv and .md files are skipped.
        if (!entry.is_regular_file() || extension == ".tsv" || extension == ".md") continue;
        // .mcstructure files are read and written little-endian; all others big-endian.
        const bool bedrock = extension == ".mcstructure";
        // nbt_document_source accepts gzip or plain files alike, so plain always holds the
        // uncompressed document.
        auto source = nbt_document_source(bytes_source(file_bytes(entry.path()))).value();
        const Bytes plain = testing::drain(*source).value();
        const auto document = bedrock ? parse<std::endian::little>(bytes_source(plain))
                                      : parse<std::endian::big>(bytes_source(plain));
        ASSERT_TRUE(document) << entry.path() << ": " << document.error();
        const std::endian order = bedrock ? std::endian::little : std::endian::big;
        EXPECT_EQ(write_nbt_document(*document, order).value(), plain) << entry.path();
        ++files;
    }
    // Requiring more than 400 files keeps a corpus that exists but is mostly missing from passing.
    EXPECT_GT(files, 400U);
}

}  // namespace
}  // namespace qubra
