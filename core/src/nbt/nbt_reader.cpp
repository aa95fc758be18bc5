/*
 * Builds a tree from an NBT document, or reads one through without building anything.
 * TreeReader::value() dispatches on the tag kind and recurses through list() and compound(), with
 * depth growing by one per level; compound entries go through entry(), which applies the NbtKeep
 * rules. Whatever a rule drops is handed to skip(), which consumes and checks the same bytes, so a
 * document fails the same way whether it is kept or not. within_whole_ is the one piece of state
 * shared across the recursion. read_nbt_document and read_nbt_document_to_end read big-endian
 * input only.
 */
#include "nbt/nbt_reader.hpp"

#include <algorithm>
#include <bit>
#include <utility>

#include "nbt/nbt_input.hpp"

namespace qubra {

namespace {

// Reservations are capped so that a declared length never allocates ahead of the data.
constexpr std::size_t kMaxReservedElements = 1 << 16;

template <std::endian Order>
class TreeReader {
  public:
    TreeReader(BasicNbtInput<Order>& input, NbtKeep keep) : input_(input), keep_(keep) {}

    std::expected<void, std::string> skip_to_end() {
        auto skipped = input_.reader().skip_to_end();
        // The source's message is passed on as it is, without the NBT prefix or an offset.
        if (!skipped) return std::unexpected(std::move(skipped.error().message));
        return {};
    }

    std::expected<NbtDocument, std::string> document() {
        const auto kind = input_.tag_kind();
        if (!kind) return std::unexpected(kind.error());
        // An End tag carries no name or value, so a document cannot start with one.
        if (*kind == TagKind::End) return input_.failure("document starts with an End tag");
        NbtDocument document;
        if (auto name = input_.string(document.root_name); !name)
            return std::unexpected(name.error());
        // The root value is at depth 0, the depth from which compound_depth and the nesting limit
        // count.
        auto root = value(*kind, 0);
        if (!root) return std::unexpected(root.error());
        document.root = std::move(*root);
        return document;
    }

  private:
    template <typename T, typename Read>
    std::expected<std::vector<T>, std::string> array(Read read_one) {
        const auto length = input_.length();
        if (!length) return std::unexpected(length.error());
        std::vector<T> items;
        // For example, an IntArray declaring 2,000,000,000 elements reserves 65,536 slots, then
        // fails at the end of input long before the vector grows much further.
        items.reserve(std::min<std::size_t>(*length, kMaxReservedElements));
        for (std::uint32_t i = 0; i < *length; ++i) {
            auto item = read_one();
            if (!item) return std::unexpected(item.error());
            items.push_back(static_cast<T>(*item));
        }
        return items;
    }

    struct ListHeader {
        TagKind element_kind;
        std::uint32_t length;
    };

    std::expected<ListHeader, std::string> list_header() {
        const auto element_kind = input_.tag_kind();
        if (!element_kind) return std::unexpected(element_kind.error());
        const auto length = input_.length();
        if (!length) return std::unexpected(length.error());
        // This check runs before any element is read, for both value() and skip(), since both go
        // through list_header().
        if (*length > kMaxNbtListLength) {
            return input_.failure("list of " + std::to_string(*length) +
                                  " elements exceeds the limit of 10000000");
        }
        // An empty list may name End as its element kind; only a non-empty one is refused.
        if (*element_kind == TagKind::End && *length > 0) {
            return input_.failure("list of End elements");
        }
        return ListHeader{*element_kind, *length};
    }

  public:
    // Reads and checks a value exactly as value() does, keeping nothing.
    std::expected<void, std::string> skip(TagKind kind, std::size_t depth) {
        // This is the same depth check that value() makes, so skipping a part fails exactly where
        // keeping it would.
        if (depth >= kMaxNbtDepth) return input_.failure("nesting deeper than 512");
        switch (kind) {
            case TagKind::Byte:
                return skip_bytes(1);
            case TagKind::Short:
                return skip_bytes(2);
            case TagKind::Int:
            case TagKind::Float:
                return skip_bytes(4);
            case TagKind::Long:
            case TagKind::Double:
                return skip_bytes(8);
            case TagKind::ByteArray:
            case TagKind::IntArray:
            case TagKind::LongArray: {
                const auto length = input_.length();
                if (!length) return std::unexpected(length.error());
                const std::uint64_t size = kind == TagKind::ByteArray  ? 1
                                           : kind == TagKind::IntArray ? 4
                                                                       : 8;
                // Array contents are not inspected, so one skip covers them: an IntArray of length
                // 3 is 12 bytes. The length is at most 2^31 - 1, so the product fits in 64 bits.
                return skip_bytes(*length * size);
            }
            case TagKind::String:
                // The string is still decoded, so invalid modified UTF-8 fails here as it would
                // when kept.
                return input_.string(scratch_);
            case TagKind::List: {
                const auto header = list_header();
                if (!header) return std::unexpected(header.error());
                // Numbers are passed over whole: a long list of them costs one step.
                const std::size_t size = scalar_size(header->element_kind);
                // The shortcut is taken only when the elements' own depth is allowed. Otherwise
                // the loop runs and fails on the first element as value() would, while an empty
                // list still passes. A list of 1,000 Doubles becomes one 8,000-byte skip.
                if (size > 0 && depth + 1 < kMaxNbtDepth)
                    return skip_bytes(std::uint64_t{header->length} * size);
                for (std::uint32_t i = 0; i < header->length; ++i) {
                    if (auto skipped = skip(header->element_kind, depth + 1); !skipped)
                        return skipped;
                }
                return {};
            }
            case TagKind::Compound:
                while (true) {
                    const auto child = input_.tag_kind();
                    if (!child) return std::unexpected(child.error());
                    if (*child == TagKind::End) return {};
                    // Names are decoded into scratch_, which every skipped name reuses.
                    if (auto name = input_.string(scratch_); !name) return name;
                    if (auto skipped = skip(*child, depth + 1); !skipped) return skipped;
                }
            case TagKind::End:
                break;
        }
        // Reached only for End, through the break.
        return input_.failure("unexpected End tag");
    }

  private:
    // The bytes of a Byte to a Double; 0 for the other kinds.
    static std::size_t scalar_size(TagKind kind) {
        switch (kind) {
            case TagKind::Byte:
                return 1;
            case TagKind::Short:
                return 2;
            case TagKind::Int:
            case TagKind::Float:
                return 4;
            case TagKind::Long:
            case TagKind::Double:
                return 8;
            default:
                return 0;
        }
    }

    std::expected<void, std::string> skip_bytes(std::uint64_t count) {
        // Ending early becomes an NBT message with the offset, as with any other read.
        if (auto skipped = input_.reader().skip(count); !skipped)
            return input_.passed_on(skipped.error());
        return {};
    }

    std::expected<NbtValue, std::string> list(std::size_t depth) {
        const auto header = list_header();
        if (!header) return std::unexpected(header.error());
        // The element kind is kept even when the list is empty.
        NbtList result{header->element_kind, {}};
        result.items.reserve(std::min<std::size_t>(header->length, kMaxReservedElements));
        for (std::uint32_t i = 0; i < header->length; ++i) {
            auto item = value(header->element_kind, depth + 1);
            if (!item) return std::unexpected(item.error());
            result.items.push_back(std::move(*item));
        }
        return NbtValue{TagKind::List, std::move(result)};
    }

    std::expected<NbtValue, std::string> compound(std::size_t depth) {
        NbtCompound result;
        while (true) {
            const auto kind = input_.tag_kind();
            if (!kind) return std::unexpected(kind.error());
            // The End tag that closes the compound is consumed but not stored.
            if (*kind == TagKind::End) return NbtValue{TagKind::Compound, std::move(result)};
            std::string name;
            if (auto read = input_.string(name); !read) return std::unexpected(read.error());
            // The depth passed on is that of the entry's value, which is the depth the NbtKeep
            // callbacks receive.
            auto item = entry(name, *kind, depth + 1);
            if (!item) return std::unexpected(item.error());
            // name is moved only now, because entry() read it through a view. names and values
            // stay parallel and in file order, and a repeated name is stored again rather than
            // merged.
            result.names.push_back(std::move(name));
            result.values.push_back(std::move(*item));
        }
    }

    // A compound entry, kept as the rules say; inside a wholly kept entry everything is.
    std::expected<NbtValue, std::string> entry(std::string_view name, TagKind kind,
                                               std::size_t depth) {
        // Inside a wholly kept entry no rule is consulted; value() checks the counter too, so
        // nested lists and compounds are kept.
        if (within_whole_ > 0) return value(kind, depth);
        if (keep_.whole != nullptr && keep_.whole(name, depth)) {
            // The counter stays raised for the whole read and is lowered whether the read
            // succeeded or not, so nested whole entries simply stack.
            ++within_whole_;
            auto item = value(kind, depth);
            --within_whole_;
            return item;
        }
        // With no entry callback every entry passes this rule; value() still applies the lists and
        // compound_depth rules to it.
        const bool kept = keep_.entry == nullptr || keep_.entry(name, depth);
        return kept ? value(kind, depth) : unkept(kind, depth);
    }

    template <typename T>
    static std::expected<NbtValue, std::string> integer(TagKind kind,
                                                        const std::expected<T, std::string>& read) {
        if (!read) return std::unexpected(read.error());
        // Widening to int64 keeps the sign, so a Short of -2 is stored as -2.
        return NbtValue{kind, static_cast<std::int64_t>(*read)};
    }

    // A value read and checked in full, kept as its kind with no content.
    std::expected<NbtValue, std::string> unkept(TagKind kind, std::size_t depth) {
        if (auto skipped = skip(kind, depth); !skipped) return std::unexpected(skipped.error());
        return NbtValue{kind, {}};
    }

  public:
    std::expected<NbtValue, std::string> value(TagKind kind, std::size_t depth) {
        if (depth >= kMaxNbtDepth) return input_.failure("nesting deeper than 512");
        // For example, with compound_depth 1 the root compound (depth 0) and the compounds
        // directly in it (depth 1) are built, while one at depth 2 is skipped and stored empty.
        // Setting lists to false drops every list the same way unless a whole entry encloses it.
        const bool kept =
            within_whole_ > 0 || (!(kind == TagKind::List && !keep_.lists) &&
                                  !(kind == TagKind::Compound && depth > keep_.compound_depth));
        if (!kept) return unkept(kind, depth);
        switch (kind) {
            case TagKind::Byte: {
                const auto byte = input_.u8();
                if (!byte) return std::unexpected(byte.error());
                // The byte is signed: 0xFF is stored as -1.
                return NbtValue{kind, static_cast<std::int64_t>(static_cast<std::int8_t>(*byte))};
            }
            case TagKind::Short:
                return integer(kind, input_.i16());
            case TagKind::Int:
                return integer(kind, input_.i32());
            case TagKind::Long:
                return integer(kind, input_.i64());
            case TagKind::Float: {
                const auto bits = input_.i32();
                if (!bits) return std::unexpected(bits.error());
                // The bits are reinterpreted as a float, then widened to double, which holds every
                // float value exactly.
                return NbtValue{kind, static_cast<double>(std::bit_cast<float>(*bits))};
            }
            case TagKind::Double: {
                const auto bits = input_.i64();
                if (!bits) return std::unexpected(bits.error());
                return NbtValue{kind, std::bit_cast<double>(*bits)};
            }
            case TagKind::ByteArray: {
                const auto length = input_.length();
                if (!length) return std::unexpected(length.error());
                std::vector<std::uint8_t> bytes;
                // The bytes go straight into the vector in one call rather than element by
                // element.
                if (auto read = input_.reader().read_exact_into(*length, bytes); !read) {
                    return input_.passed_on(read.error());
                }
                return NbtValue{kind, std::move(bytes)};
            }
            case TagKind::String: {
                std::string text;
                if (auto read = input_.string(text); !read) return std::unexpected(read.error());
                return NbtValue{kind, std::move(text)};
            }
            case TagKind::List:
                return list(depth);
            case TagKind::Compound:
                return compound(depth);
            case TagKind::IntArray: {
                // array() reads the length and then calls the lambda once per element.
                auto items = array<std::int32_t>([this] { return input_.i32(); });
                if (!items) return std::unexpected(items.error());
                return NbtValue{kind, std::move(*items)};
            }
            case TagKind::LongArray: {
                auto items = array<std::int64_t>([this] { return input_.i64(); });
                if (!items) return std::unexpected(items.error());
                return NbtValue{kind, std::move(*items)};
            }
            case TagKind::End:
                break;
        }
        return input_.failure("unexpected End tag");
    }

  private:
    // The input is borrowed and must outlive the reader.
    BasicNbtInput<Order>& input_;
    NbtKeep keep_;
    std::size_t within_whole_ = 0;  // how many wholly kept entries enclose the current value
    // Holds the text of skipped names and strings, which is decoded but not kept.
    std::string scratch_;
};

}  // namespace

std::expected<NbtDocument, std::string> read_nbt_document(std::unique_ptr<ByteSource> source,
                                                          NbtKeep keep) {
    NbtInput input(std::move(source));
    return TreeReader(input, keep).document();
}

std::expected<NbtDocument, std::string> read_nbt_document_to_end(std::unique_ptr<ByteSource> source,
                                                                 NbtKeep keep) {
    NbtInput input(std::move(source));
    TreeReader reader(input, keep);
    auto document = reader.document();
    if (!document) return document;
    // The document is returned only after the rest of the input has been read through, and a
    // failure there keeps the source's own message.
    if (auto rest = reader.skip_to_end(); !rest) return std::unexpected(std::move(rest.error()));
    return document;
}

template <std::endian Order>
std::expected<NbtValue, std::string> read_nbt_value(BasicNbtInput<Order>& input, TagKind kind,
                                                    std::size_t depth) {
    // A default NbtKeep keeps everything, so this builds the full value.
    return TreeReader(input, NbtKeep{}).value(kind, depth);
}

template <std::endian Order>
std::expected<void, std::string> skip_nbt_value(BasicNbtInput<Order>& input, TagKind kind,
                                                std::size_t depth) {
    return TreeReader(input, NbtKeep{}).skip(kind, depth);
}

template <std::endian Order>
std::expected<void, std::string> check_nbt_document(std::unique_ptr<ByteSource> source) {
    BasicNbtInput<Order> input(std::move(source));
    const auto kind = input.tag_kind();
    if (!kind) return std::unexpected(kind.error());
    if (*kind == TagKind::End) return input.failure("document starts with an End tag");
    std::string name;
    if (auto read = input.string(name); !read) return read;
    if (auto skipped = skip_nbt_value(input, *kind, 0); !skipped) return skipped;
    // The document must end exactly where the input ends, so any further byte is an error.
    const auto after = input.reader().next_byte();
    if (!after) return input.passed_on(after.error());
    if (*after) return input.failure("data after the document");
    return {};
}

// Both byte orders are instantiated for each of the three templates.
template std::expected<NbtValue, std::string> read_nbt_value(NbtInput&, TagKind, std::size_t);
template std::expected<NbtValue, std::string> read_nbt_value(LittleEndianNbtInput&, TagKind,
                                                             std::size_t);
template std::expected<void, std::string> skip_nbt_value(NbtInput&, TagKind, std::size_t);
template std::expected<void, std::string> skip_nbt_value(LittleEndianNbtInput&, TagKind,
                                                         std::size_t);
template std::expected<void, std::string> check_nbt_document<std::endian::big>(
    std::unique_ptr<ByteSource>);
template std::expected<void, std::string> check_nbt_document<std::endian::little>(
    std::unique_ptr<ByteSource>);

}  // namespace qubra
