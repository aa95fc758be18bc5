/*
 * Tests the NBT readers on documents built byte by byte with the test NbtWriter. The readers
 * covered are the tree reader and its keep options, the whole-input reader
 * read_nbt_document_to_end, the checker check_nbt_document in both byte orders, the modified UTF-8
 * decoder and NbtEventParser. Bytes are big-endian and reach the readers through
 * testing::bytes_source, or through a ScriptedSource that hands them out in pieces and then fails
 * with a given message. Little-endian inputs come from reading a big-endian tree and writing it
 * back in the other order. Many tests feed one input to two readers and demand the same error
 * text, byte offset included.
 */
#include <gtest/gtest.h>

#include <expected>
#include <optional>
#include <string>

#include "common/utf8.hpp"
#include "nbt/nbt_event_parser.hpp"
#include "nbt/nbt_reader.hpp"
#include "nbt/nbt_tree_writer.hpp"
#include "support/nbt_writer.hpp"
#include "support/sources.hpp"

namespace qubra {
namespace {

using testing::NbtWriter;

// Shorthand for reading a writer's bytes as a tree with no keep options passed.
std::expected<NbtDocument, std::string> tree(const NbtWriter& writer) {
    return read_nbt_document(testing::bytes_source(writer.bytes()));
}

TEST(NbtTree, ReadsEveryKind) {
    NbtWriter doc;
    // "i" is written twice, early and last, so find() can be checked to return the later tag. The
    // "empty" list has End as its element kind and is accepted at length 0, while a list of End
    // with 2 elements fails in the next test.
    doc.begin_compound("root")
        .byte_tag("b", -2)
        .short_tag("s", -300)
        .int_tag("i", 70000)
        .long_tag("l", -5'000'000'000)
        .double_tag("d", 1.5)
        .string_tag("t", "hi")
        .byte_array("ba", {1, 2, 255})
        .int_array("ia", {-1, 7})
        .begin_list("list", TagKind::Compound, 2)
        .begin_compound()
        .int_tag("x", 1)
        .end_compound()
        .begin_compound()
        .end_compound()
        .end_list()
        .begin_list("empty", TagKind::End, 0)
        .end_list()
        .int_tag("i", 5)
        .end_compound();
    // value() throws if the read failed, so a read error ends the test here instead of at some
    // later find().
    const auto document = tree(doc).value();
    EXPECT_EQ(document.root_name, "root");
    const NbtCompound& root = document.root.compound();
    // integer() serves byte, short and long tags alike and holds -5'000'000'000, so it returns a
    // value of at least 64 bits.
    EXPECT_EQ(root.find("b")->integer(), -2);
    EXPECT_EQ(root.find("s")->integer(), -300);
    EXPECT_EQ(root.find("l")->integer(), -5'000'000'000);
    EXPECT_EQ(std::get<double>(root.find("d")->value), 1.5);
    EXPECT_EQ(std::get<std::string>(root.find("t")->value), "hi");
    EXPECT_EQ(root.find("ba")->bytes(), (std::vector<std::uint8_t>{1, 2, 255}));
    EXPECT_EQ(std::get<std::vector<std::int32_t>>(root.find("ia")->value),
              (std::vector<std::int32_t>{-1, 7}));
    // Only the count is checked here; list items are not compared.
    EXPECT_EQ(std::get<NbtList>(root.find("list")->value).items.size(), 2U);
    EXPECT_EQ(root.find("i")->integer(), 5) << "a repeated name finds the later tag";
    // An absent name gives nullptr, not an error.
    EXPECT_EQ(root.find("missing"), nullptr);
}

// The root compound with an empty name takes 3 bytes. A list header named "l" takes 9 more: type,
// name length, name, element kind and a 4-byte count. So the count errors below report byte 12,
// just past the count. A count of 10'000'001 is refused outright, while 10'000'000 passes the
// count check and fails only when the data runs out.
TEST(NbtTree, HostileInputFailsCleanly) {
    const struct {
        const char* what;
        NbtWriter doc;
        std::string error;
    } cases[] = {
        {"huge byte array",
         NbtWriter().begin_compound().raw({7, 0, 1, 'a', 0x7f, 0xff, 0xff, 0xff, 1}),
         "NBT: unexpected end of input at byte 12"},
        {"huge list", NbtWriter().begin_compound().begin_list("l", TagKind::Int, 10'000'001),
         "NBT: list of 10000001 elements exceeds the limit of 10000000 at byte 12"},
        {"long list, little data",
         NbtWriter().begin_compound().begin_list("l", TagKind::Long, 10'000'000),
         "NBT: unexpected end of input at byte 12"},
        {"negative length", NbtWriter().begin_compound().raw({7, 0, 0, 0xff, 0xff, 0xff, 0xfe}),
         "NBT: negative length -2 at byte 10"},
        {"unknown type", NbtWriter().begin_compound().raw({13, 0, 0}),
         "NBT: unknown tag type 13 at byte 4"},
        {"list of End", NbtWriter().begin_compound().begin_list("l", TagKind::End, 2),
         "NBT: list of End elements at byte 12"},
        {"empty", NbtWriter(), "NBT: unexpected end of input at byte 0"},
        {"bad string", NbtWriter().begin_compound().raw({8, 0, 1, 'a', 0, 1, 0xff}),
         "NBT: invalid modified UTF-8 string at byte 10"},
    };
    // ASSERT_FALSE stops at the first case that parses, so error() is never called on a value.
    for (const auto& c : cases) {
        const auto result = tree(c.doc);
        ASSERT_FALSE(result.has_value()) << c.what;
        EXPECT_EQ(result.error(), c.error) << c.what;
    }
}

// Parts that are not kept are read and checked all the same, and keep their kind.
TEST(NbtTree, UnkeptPartsFailAlikeAndKeepTheirKind) {
    // Entries of the root are at depth 1, so compound_depth 1 keeps "kept" as a compound while
    // "deep", one level lower, keeps only its kind.
    const NbtKeep lean{.lists = false, .compound_depth = 1};
    NbtWriter doc;
    doc.begin_compound()
        .begin_compound("kept")
        .begin_compound("deep")
        .int_tag("x", 1)
        .end_compound()
        .end_compound()
        .begin_list("items", TagKind::Compound, 1)
        .begin_compound()
        .string_tag("id", "a")
        .end_compound()
        .end_list()
        .end_compound();
    const auto lean_tree = read_nbt_document(testing::bytes_source(doc.bytes()), lean).value();
    const NbtCompound& root = lean_tree.root.compound();
    // A dropped list still reports TagKind::List, so callers can tell what was there without its
    // contents.
    EXPECT_EQ(root.find("items")->kind, TagKind::List);
    EXPECT_EQ(root.find("kept")->compound().find("deep")->kind, TagKind::Compound);

    // By name: only the entry of that name at that depth goes, whatever its kind.
    const NbtKeep by_name{.entry = [](std::string_view name, std::size_t depth) {
        // This drops "items" at depth 1 but leaves "deep", which sits at depth 2 inside "kept" and
        // so keeps its contents.
        return !(depth == 1 && (name == "items" || name == "deep"));
    }};
    const auto named_tree = read_nbt_document(testing::bytes_source(doc.bytes()), by_name).value();
    const NbtCompound& named_root = named_tree.root.compound();
    EXPECT_EQ(named_root.find("items")->kind, TagKind::List);
    // A dropped entry keeps its kind but holds std::monostate as its value.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(named_root.find("items")->value));
    const NbtValue* deep_kept = named_root.find("kept")->compound().find("deep");
    ASSERT_EQ(deep_kept->kind, TagKind::Compound);
    EXPECT_EQ(deep_kept->compound().find("x")->integer(), 1);

    // The bad string sits inside the "items" list, which both keep options drop, so a reader that
    // skipped it unchecked would succeed here.
    NbtWriter bad;
    bad.begin_compound()
        .begin_list("items", TagKind::Compound, 1)
        .begin_compound()
        .raw({8, 0, 1, 'a', 0, 1, 0xff});
    // 600 nested lists go past the nesting cap, entirely inside a part that neither keep option
    // keeps.
    NbtWriter deep;
    deep.begin_compound();
    for (int i = 0; i < 600; ++i)
        deep.begin_list("", TagKind::List, 1);
    for (const NbtWriter* input : {&bad, &deep}) {
        const auto full = read_nbt_document(testing::bytes_source(input->bytes()));
        ASSERT_FALSE(full.has_value());
        // Each keep option must fail with exactly the full read's text, offset included, so
        // checking inside unkept parts runs to the same byte.
        for (const NbtKeep& keep : {lean, by_name}) {
            const auto partial = read_nbt_document(testing::bytes_source(input->bytes()), keep);
            ASSERT_FALSE(partial.has_value());
            EXPECT_EQ(partial.error(), full.error());
        }
    }
}

// 600 nested lists exceed the cap of 512 named in the error; 500 nested compounds under the root
// stay under it.
TEST(NbtTree, NestingIsCapped) {
    NbtWriter deep;
    deep.begin_compound();
    for (int i = 0; i < 600; ++i)
        deep.begin_list("", TagKind::List, 1);
    const auto result = tree(deep);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("NBT: nesting deeper than 512")) << result.error();

    NbtWriter fine;
    fine.begin_compound();
    for (int i = 0; i < 500; ++i)
        fine.begin_compound("c");
    // 501 closes: the 500 nested compounds and then the root.
    for (int i = 0; i < 501; ++i)
        fine.end_compound();
    EXPECT_TRUE(tree(fine).has_value());
}

// The source gives the document in 3-byte pieces and fails only after its last byte.
// read_nbt_document stops at the root's end and never meets the failure. read_nbt_document_to_end
// reads on past the root and returns the source's message.
TEST(NbtTree, ToTheEndMeetsAFailureAfterTheDocument) {
    NbtWriter doc;
    doc.begin_compound().int_tag("a", 1).end_compound();
    const auto failing = [&] {
        return std::make_unique<testing::ScriptedSource>(doc.bytes(), 3, "gzip: CRC-32 mismatch");
    };
    EXPECT_TRUE(read_nbt_document(failing()).has_value());
    EXPECT_EQ(read_nbt_document_to_end(failing()).error(), "gzip: CRC-32 mismatch");
    EXPECT_TRUE(read_nbt_document_to_end(testing::bytes_source(doc.bytes())).has_value());
}

TEST(NbtTree, SourceErrorsPassUnchanged) {
    NbtWriter doc;
    // The compound is left open, so the reader runs out of bytes inside it.
    doc.begin_compound().int_tag("a", 1);
    // A source failing with the very words of the end of input is still a source failure.
    for (const std::string failure : {"gzip: CRC-32 mismatch", kUnexpectedEnd}) {
        const auto result =
            read_nbt_document(std::make_unique<testing::ScriptedSource>(doc.bytes(), 3, failure));
        EXPECT_EQ(result.error(), failure);
    }
    // Root takes 3 bytes and the int tag "a" takes 1 + 2 + 1 + 4 = 8, so a plain source runs out
    // at byte 11.
    const auto truncated = read_nbt_document(testing::bytes_source(doc.bytes()));
    EXPECT_EQ(truncated.error(), "NBT: unexpected end of input at byte 11");
}

// Reads big-endian bytes into a tree and writes that tree back little-endian; value() throws if
// either step fails.
std::vector<std::uint8_t> little_endian(const std::vector<std::uint8_t>& big) {
    return write_nbt_document(read_nbt_document(testing::bytes_source(big)).value(),
                              std::endian::little)
        .value();
}

// Mixes number lists, a list of lists with an empty double list, a two-byte UTF-8 character and a
// long array, so byte order shows in counts, lengths and values.
std::vector<std::uint8_t> numbers_document() {
    NbtWriter doc;
    doc.begin_compound("numbers")
        .int_list("sizes", {1, -2, 300000})
        .begin_list("layers", TagKind::List, 2)
        .int_list("", {7, 8})
        .begin_list("", TagKind::Double, 0)
        .end_list()
        .end_list()
        .string_tag("name", "caf\xC3\xA9")
        .begin_compound("nested")
        .long_array("la", {1LL << 40})
        .end_compound()
        .end_compound();
    return doc.bytes();
}

// A document is whole in one byte order: the other order reads its lengths as other numbers.
TEST(NbtCheck, ADocumentIsWholeInItsOwnOrder) {
    const auto big = numbers_document();
    const auto little = little_endian(big);
    // trailing has one zero byte after the root's end; truncated lacks the root's last byte.
    auto trailing = big;
    trailing.push_back(0);
    const std::vector<std::uint8_t> truncated(big.begin(), big.end() - 1);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool big, little;
    };
    const Case cases[] = {
        {"big-endian", big, true, false},
        {"little-endian", little, false, true},
        {"a byte after the document", trailing, false, false},
        {"cut short", truncated, false, false},
        {"empty", {}, false, false},
        {"an empty compound reads alike", {10, 0, 0, 0}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each order must accept only the document written in it and refuse trailing, cut or empty
        // input.
        EXPECT_EQ(check_nbt_document<std::endian::big>(testing::bytes_source(c.bytes)).has_value(),
                  c.big);
        EXPECT_EQ(
            check_nbt_document<std::endian::little>(testing::bytes_source(c.bytes)).has_value(),
            c.little);
    }
    // For an N-byte document plus one extra byte, the error reports offset N + 1, the position
    // after the extra byte has been read.
    EXPECT_EQ(check_nbt_document<std::endian::big>(testing::bytes_source(trailing)).error(),
              "NBT: data after the document at byte " + std::to_string(big.size() + 1));
}

// Checking reads what the tree reader reads: the same documents pass, including the lists of
// numbers it passes over whole, and the same fail.
TEST(NbtCheck, AgreesWithTheTreeReader) {
    // Builds depth - 1 lists each holding one list, with an innermost Int list of length elements
    // written as raw 4-byte values.
    const auto nested_ints = [](int depth, std::int32_t length) {
        NbtWriter doc;
        doc.begin_compound();
        for (int i = 1; i < depth; ++i)
            doc.begin_list("", TagKind::List, 1);
        doc.begin_list("", TagKind::Int, length);
        for (std::int32_t i = 0; i < length; ++i)
            doc.raw({0, 0, 0, 1});
        doc.end_list();
        for (int i = 1; i < depth; ++i)
            doc.end_list();
        doc.end_compound();
        return doc.bytes();
    };
    NbtWriter bad_string;
    // A String list whose one element has invalid bytes, closed properly so the failure comes from
    // the string alone.
    bad_string.begin_compound().begin_list("s", TagKind::String, 1).raw({0, 1, 0xff}).end_list();
    bad_string.end_compound();
    NbtWriter end_list;
    end_list.begin_compound().begin_list("e", TagKind::End, 2).end_list().end_compound();
    auto cut_ints = nested_ints(1, 4);
    // Dropping the last 3 bytes makes the input end early, inside the number data or just after
    // it.
    cut_ints.resize(cut_ints.size() - 3);
    // Depths 510 and 511 sit next to the 512 nesting cap, and length 0 tries an empty number list
    // at that depth. Whatever the outcome, the checker must match the tree reader.
    const std::vector<std::vector<std::uint8_t>> inputs = {
        numbers_document(),
        nested_ints(510, 2),
        nested_ints(511, 2),
        nested_ints(511, 0),
        bad_string.bytes(),
        end_list.bytes(),
        cut_ints,
    };
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        // The to_end reader is the one compared, because the checker also refuses bytes after the
        // document.
        const auto read = read_nbt_document_to_end(testing::bytes_source(inputs[i]));
        const auto checked = check_nbt_document<std::endian::big>(testing::bytes_source(inputs[i]));
        ASSERT_EQ(checked.has_value(), read.has_value());
        if (!read) {
            EXPECT_EQ(checked.error(), read.error());
        }
    }
}

// What a caller walking a document itself reads: the same values in either byte order.
TEST(NbtCheck, ValuesReadAlikeInEitherOrder) {
    const auto big = numbers_document();
    // Walks the document by hand: tag_kind() reads the root's kind, string() its name, and
    // read_nbt_value() the root compound at depth 0.
    LittleEndianNbtInput input(testing::bytes_source(little_endian(big)));
    ASSERT_EQ(input.tag_kind(), TagKind::Compound);
    NbtDocument document;
    ASSERT_TRUE(input.string(document.root_name));
    document.root = read_nbt_value(input, TagKind::Compound, 0).value();
    // Writing the hand-read tree big-endian must give back the original bytes.
    EXPECT_EQ(write_nbt_document(document).value(), big);
    // next_byte() yields nullopt at the end of input, so nothing after the root was left unread.
    EXPECT_EQ(input.reader().next_byte().value(), std::nullopt) << "the value is read whole";

    LittleEndianNbtInput skipped(testing::bytes_source(little_endian(big)));
    ASSERT_EQ(skipped.tag_kind(), TagKind::Compound);
    ASSERT_TRUE(skipped.string(document.root_name));
    EXPECT_TRUE(skip_nbt_value(skipped, TagKind::Compound, 0));
    // Switching byte order changes no lengths, so the little-endian document is big.size() bytes
    // long, and skipping the root must end there.
    EXPECT_EQ(skipped.offset(), big.size());
}

TEST(ModifiedUtf8, DecodesJavaForms) {
    std::string out;
    // C0 80 is the two-byte form of NUL, decoded to a real zero byte.
    ASSERT_TRUE(
        decode_modified_utf8("a\xC0\x80"
                             "b",
                             out));
    EXPECT_EQ(out, std::string("a\0b", 3));
    // U+1F600 as the surrogate pair D83D DE00, three bytes each.
    ASSERT_TRUE(decode_modified_utf8("\xED\xA0\xBD\xED\xB8\x80", out));
    EXPECT_EQ(out, "\xF0\x9F\x98\x80");
    // A high surrogate with no low half after it becomes U+FFFD (EF BF BD) instead of failing.
    ASSERT_TRUE(decode_modified_utf8("\xED\xA0\xBD!", out));
    EXPECT_EQ(out, "\xEF\xBF\xBD!");
    // Standard two-byte UTF-8 passes through unchanged.
    ASSERT_TRUE(decode_modified_utf8("caf\xC3\xA9", out));
    EXPECT_EQ(out, "caf\xC3\xA9");
    // A 0xFF lead byte, and a lead byte with its continuation missing, both fail.
    EXPECT_FALSE(decode_modified_utf8("\xFF", out));
    EXPECT_FALSE(decode_modified_utf8("\xC3", out));
}

// A string of `raw` bytes in a document, as each of the two readers decodes it.
NbtWriter document_with_string(std::string_view raw) {
    NbtWriter doc;
    doc.begin_compound().string_tag("t", raw).end_compound();
    return doc;
}

// Returns the root's "t" string, or the tree reader's error text.
std::expected<std::string, std::string> text_from_tree(std::string_view raw) {
    const auto document = tree(document_with_string(raw));
    if (!document) return std::unexpected(document.error());
    return std::get<std::string>(document->root.compound().find("t")->value);
}

// The first next() gives the root's CompoundStart and the second the string Value, whose text
// holds the decoded string. Any error's message is returned instead.
std::expected<std::string, std::string> text_from_events(std::string_view raw) {
    NbtEventParser parser(testing::bytes_source(document_with_string(raw).bytes()));
    NbtEvent event;
    for (int step = 0; step < 2; ++step) {
        if (auto next = parser.next(event); !next) return std::unexpected(next.error().message);
    }
    return event.text;
}

// Tools other than Minecraft write characters beyond the BMP as standard four-byte UTF-8;
// Java's writer never leads with 0xF0-0xF7, so both forms are read. Anything else fails.
TEST(NbtStrings, FourByteUtf8IsReadBesideModifiedUtf8) {
    const struct {
        const char* what;
        std::string raw;
        std::optional<std::string> text;  // nothing: refused
    } cases[] = {
        {"emoji", "sign \xF0\x9F\x98\x80", "sign \xF0\x9F\x98\x80"},
        {"mathematical letter", "\xF0\x9D\x92\x9C", "\xF0\x9D\x92\x9C"},
        {"smallest", "\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
        {"largest", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"both forms in one string",
         std::string("\xC0\x80\xED\xA0\xBD\xED\xB8\x80\xF0\x9F\x98\x80"),
         std::string("\0\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 9)},
        {"high surrogate before four bytes", "\xED\xA0\xBD\xF0\x9F\x98\x80",
         "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", std::nullopt},
        {"above U+10FFFF", "\xF4\x90\x80\x80", std::nullopt},
        {"lead 0xF5", "\xF5\x80\x80\x80", std::nullopt},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", std::nullopt},
        {"cut short", "a\xF0\x9F\x98", std::nullopt},
        {"bad continuation", "\xF0\x9F\x28\x80", std::nullopt},
        {"lone continuation", "\x80", std::nullopt},
    };
    for (const auto& c : cases) {
        // Root (3 bytes), string tag and name (4), length (2), then the string itself.
        const std::string refused =
            "NBT: invalid modified UTF-8 string at byte " + std::to_string(9 + c.raw.size());
        const std::string expected = c.text.value_or(refused);
        // Both readers must produce the same text, or the same refusal at the same offset.
        for (const auto& read : {text_from_tree, text_from_events}) {
            const auto text = read(c.raw);
            EXPECT_EQ(text ? *text : text.error(), expected) << c.what;
        }
    }
}

TEST(NbtEvents, SequenceAndEndOfInput) {
    NbtWriter doc;
    doc.begin_compound("r")
        .int_list("size", {1, 2, 3})
        .byte_array("skip", {1, 2, 3})
        .begin_compound("c")
        .string_tag("Name", "x")
        .end_compound()
        .end_compound();
    // Events come in document order. A list of ints gives ListStart with its length, one unnamed
    // Value per item, then ListEnd. A byte array is a single Value carrying only its length.
    NbtEventParser parser(testing::bytes_source(doc.bytes()));
    NbtEvent event;
    std::vector<std::string> seen;
    while (true) {
        auto next = parser.next(event);
        // After the root closes, next() reports an error flagged end_of_input; that flag is what
        // separates a clean finish from a failure.
        if (!next) {
            EXPECT_TRUE(next.error().end_of_input) << next.error().message;
            break;
        }
        switch (event.kind) {
            case NbtEventKind::CompoundStart:
                seen.push_back("{" + event.name);
                break;
            case NbtEventKind::CompoundEnd:
                seen.push_back("}");
                break;
            case NbtEventKind::ListStart:
                seen.push_back("[" + event.name + ":" + std::to_string(event.length));
                break;
            case NbtEventKind::ListEnd:
                seen.push_back("]");
                break;
            case NbtEventKind::Value:
                // List items have named false, so they print with an empty name, as in "=1".
                seen.push_back((event.named ? event.name : "") + "=" +
                               (event.tag == TagKind::String ? event.text
                                : event.tag == TagKind::ByteArray
                                    ? "#" + std::to_string(event.length)
                                    : std::to_string(event.integer)));
                break;
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"{r", "[size:3", "=1", "=2", "=3", "]", "skip=#3",
                                              "{c", "Name=x", "}", "}"}));
}

// Root "r" takes 4 bytes and the int tag "a" 8, so the input ends at byte 12, where the third call
// looks for the next tag.
TEST(NbtEvents, TruncationIsAnErrorNotTheEnd) {
    NbtWriter doc;
    doc.begin_compound("r").int_tag("a", 1);
    NbtEventParser parser(testing::bytes_source(doc.bytes()));
    NbtEvent event;
    ASSERT_TRUE(parser.next(event));
    ASSERT_TRUE(parser.next(event));
    const auto next = parser.next(event);
    ASSERT_FALSE(next.has_value());
    // Running out inside an open compound is a failure, not the clean end.
    EXPECT_FALSE(next.error().end_of_input);
    EXPECT_EQ(next.error().message, "NBT: unexpected end of input at byte 12");
}

TEST(NbtEvents, DepthIsCapped) {
    NbtWriter deep;
    deep.begin_compound();
    for (int i = 0; i < 600; ++i)
        deep.begin_compound("c");
    NbtEventParser parser(testing::bytes_source(deep.bytes()));
    NbtEvent event;
    std::size_t events = 0;
    // The loop stops at the first failure.
    while (parser.next(event))
        ++events;
    // Every event here is a compound start, so 512 successes are the root and 511 nested
    // compounds; the next open fails.
    EXPECT_EQ(events, 512U);
}

}  // namespace
}  // namespace qubra
