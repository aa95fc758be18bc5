/*
 * Reads one NBT document from a BasicNbtInput and turns every value into the builder's Value
 * through the NbtValueBuilder calls, so no tree of NbtValue is built along the way. document()
 * reads the root's kind and name and calls value(), which dispatches on the kind; list() and
 * compound() call back into value() with depth + 1, and the three array kinds go through array().
 * Each failure comes back as std::expected text and ends the parse at once, and the partly built
 * result is dropped. The members text_, array_, integers_ and floats_ are scratch buffers reused
 * across calls, so a view or span handed to the builder holds only for that one call.
 */
#pragma once

#include <bit>
#include <expected>
#include <string>
#include <vector>

#include "nbt/nbt_input.hpp"
#include "nbt/nbt_reader.hpp"
#include "nbt/nbt_value_builder.hpp"

namespace qubra {

// A document's root as the builder made it, with the root's name.
template <typename Value>
struct NbtBuiltDocument {
    std::string root_name;
    TagKind root_kind;
    Value root;
};

// Reads one whole NBT document straight into a builder's values, checking it as the tree
// reader does (the same depth and list limits, the same error texts). Memory grows only with
// the bytes actually read, whatever lengths the document declares.
template <std::endian Order, NbtValueBuilder Builder>
class NbtValueParser {
  public:
    using Value = typename Builder::Value;

    NbtValueParser(BasicNbtInput<Order>& input, Builder& builder)
        : input_(input), builder_(builder) {}

    std::expected<NbtBuiltDocument<Value>, std::string> document() {
        const auto kind = input_.tag_kind();
        if (!kind) return std::unexpected(kind.error());
        // A root of kind End has no name and no value to read, so it is rejected before the name
        // is read.
        if (*kind == TagKind::End) return input_.failure("document starts with an End tag");
        std::string name;
        if (auto read = input_.string(name); !read) return std::unexpected(read.error());
        // The root sits at depth 0 and each list or compound adds one level, so value() accepts
        // depths 0 to 511.
        auto root = value(*kind, 0);
        if (!root) return std::unexpected(root.error());
        return NbtBuiltDocument<Value>{std::move(name), *kind, std::move(*root)};
    }

  private:
    using Result = std::expected<Value, std::string>;
    // Arrays up to this size are given their storage before their bytes are read.
    static constexpr std::size_t kArrayAtOnce = std::size_t{256} << 20;

    Result value(TagKind kind, std::size_t depth) {
        // This is checked before the switch, so it applies to every kind, scalars included.
        if (depth >= kMaxNbtDepth) return input_.failure("nesting deeper than 512");
        switch (kind) {
            case TagKind::Byte:
            case TagKind::Short:
            case TagKind::Int:
            case TagKind::Long: {
                // integral() sign-extends to int64, so the Byte 0xFF reaches the builder as -1.
                const auto read = integral(kind);
                if (!read) return std::unexpected(read.error());
                return builder_.integer(kind, *read);
            }
            case TagKind::Float:
            case TagKind::Double: {
                const auto read = floating(kind);
                if (!read) return std::unexpected(read.error());
                return builder_.floating(kind, *read);
            }
            case TagKind::String: {
                // text_ is reused by the next name or string, so the view passed to string() holds
                // only during that call.
                const auto text = input_.text(text_);
                if (!text) return std::unexpected(text.error());
                return builder_.string(*text);
            }
            case TagKind::ByteArray:
                // The second argument is the element width in bytes, which array() multiplies by
                // the declared length.
                return array(kind, 1);
            case TagKind::IntArray:
                return array(kind, 4);
            case TagKind::LongArray:
                return array(kind, 8);
            case TagKind::List:
                return list(depth);
            case TagKind::Compound:
                return compound(depth);
            case TagKind::End:
                break;
        }
        // This is reached only for End. A list of End elements never gets here, because list()
        // lets such a list through only when its length is 0.
        return input_.failure("unexpected End tag");
    }

    // Picks one of three paths by byte size. Bytes the reader already holds go straight to the
    // builder. Up to kArrayAtOnce (256 << 20 = 268435456 bytes), the builder's own storage is
    // filled directly. Anything larger gathers in array_.
    Result array(TagKind kind, std::size_t element_size) {
        const auto length = input_.length();
        if (!length) return std::unexpected(length.error());
        // For example, an IntArray of 1000 elements needs 1000 * 4 = 4000 bytes.
        const std::size_t size = std::size_t{*length} * element_size;
        // When the reader can hand out `size` bytes in place, the builder copies them from there,
        // still in the document's Order.
        if (const std::uint8_t* bytes = input_.reader().take_buffered(size))
            return builder_.array(kind, {bytes, size}, Order);
        // For example, a LongArray of 1000000 elements is 8000000 bytes, which is under the limit,
        // so it takes this path.
        if (size <= kArrayAtOnce) {
            // Read straight into the value's own storage: untouched pages of a length the
            // input does not back cost no memory, and the read fails at the end of input.
            std::span<std::uint8_t> storage;
            // storage is an out parameter: the builder points it at the bytes it allocated for
            // `*length` elements of `kind`.
            Value result = builder_.array_storage(kind, *length, storage);
            // If the span cannot be filled completely, the read fails and the half-filled result
            // is dropped.
            if (auto read = input_.reader().read_exact(storage); !read)
                return input_.passed_on(read.error());
            // finish_array() rearranges the raw bytes from Order into the builder's order.
            builder_.finish_array(result, kind, storage, Order);
            return result;
        }
        // Beyond that the bytes gather in a scratch vector that grows only as they arrive.
        array_.clear();
        if (auto read = input_.reader().read_exact_into(size, array_); !read)
            return input_.passed_on(read.error());
        return builder_.array(kind, array_, Order);
    }

    // Reads the element kind and the length and checks both against the limits. It then either
    // hands a list of numbers over whole, or builds each element through value().
    Result list(std::size_t depth) {
        const auto element_kind = input_.tag_kind();
        if (!element_kind) return std::unexpected(element_kind.error());
        const auto length = input_.length();
        if (!length) return std::unexpected(length.error());
        // The limit is checked before any element is read, so a huge declared length fails without
        // allocating anything.
        if (*length > kMaxNbtListLength) {
            return input_.failure("list of " + std::to_string(*length) +
                                  " elements exceeds the limit of 10000000");
        }
        // End elements are allowed only in an empty list, for example the header End, 0.
        if (*element_kind == TagKind::End && *length > 0)
            return input_.failure("list of End elements");
        // This is decided at compile time: a builder without integer_list() and floating_list()
        // always takes the per-element path below.
        if constexpr (NbtNumberListBuilder<Builder>) {
            if (is_number(*element_kind)) return number_list(*element_kind, *length, depth);
        }
        Value result = builder_.list(*element_kind, *length);
        for (std::uint32_t i = 0; i < *length; ++i) {
            auto item = value(*element_kind, depth + 1);
            // item already holds the error, so it is returned unchanged and result is dropped.
            if (!item) return item;
            builder_.append(result, std::move(*item));
        }
        return result;
    }

    // Byte through Double are the values 1 to 6 of TagKind, which are exactly the six numeric
    // kinds.
    static bool is_number(TagKind kind) { return kind >= TagKind::Byte && kind <= TagKind::Double; }

    // A list of numbers, read whole (as the bytes arrive) and handed over at once.
    Result number_list(TagKind kind, std::uint32_t length, std::size_t depth) {
        // This repeats the check value() would make for each element at depth + 1, so both paths
        // accept the same nesting. An empty list adds no level and passes.
        if (length > 0 && depth + 1 >= kMaxNbtDepth)
            return input_.failure("nesting deeper than 512");
        if (kind == TagKind::Float || kind == TagKind::Double) {
            // The span given to floating_list() points into floats_, so it is valid only during
            // that call.
            floats_.clear();
            for (std::uint32_t i = 0; i < length; ++i) {
                const auto read = floating(kind);
                if (!read) return std::unexpected(read.error());
                floats_.push_back(*read);
            }
            return builder_.floating_list(kind, floats_);
        }
        // Byte, Short, Int and Long lists take this path.
        integers_.clear();
        for (std::uint32_t i = 0; i < length; ++i) {
            const auto read = integral(kind);
            if (!read) return std::unexpected(read.error());
            integers_.push_back(*read);
        }
        return builder_.integer_list(kind, integers_);
    }

    // Both callers pass only Byte to Long, so the default case handles Long.
    std::expected<std::int64_t, std::string> integral(TagKind kind) {
        switch (kind) {
            case TagKind::Byte: {
                const auto byte = input_.u8();
                if (!byte) return std::unexpected(byte.error());
                // The unsigned byte is reinterpreted as int8, so 200 becomes -56 before it is
                // widened.
                return static_cast<std::int8_t>(*byte);
            }
            case TagKind::Short:
                return widened(input_.i16());
            case TagKind::Int:
                return widened(input_.i32());
            default:
                return widened(input_.i64());
        }
    }

    template <typename T>
    static std::expected<std::int64_t, std::string> widened(std::expected<T, std::string> read) {
        if (!read) return std::unexpected(std::move(read.error()));
        return *read;
    }

    // A Float's 32 bits are reinterpreted as a float and then widened to double exactly; for
    // example, 0x3F800000 gives 1.0.
    std::expected<double, std::string> floating(TagKind kind) {
        if (kind == TagKind::Float) {
            const auto bits = input_.i32();
            if (!bits) return std::unexpected(bits.error());
            return std::bit_cast<float>(*bits);
        }
        const auto bits = input_.i64();
        if (!bits) return std::unexpected(bits.error());
        return std::bit_cast<double>(*bits);
    }

    // Reads entries, each a kind, a name and a value, until an End tag; no name follows that End
    // tag.
    Result compound(std::size_t depth) {
        Value result = builder_.compound();
        while (true) {
            const auto kind = input_.tag_kind();
            if (!kind) return std::unexpected(kind.error());
            if (*kind == TagKind::End) return result;
            // The key is made before the value, whose strings reuse the text's storage.
            const auto name = input_.text(text_);
            if (!name) return std::unexpected(name.error());
            auto key = builder_.key(*name);
            auto item = value(*kind, depth + 1);
            if (!item) return item;
            // Entries reach the builder in document order; what happens to a repeated name is left
            // to insert().
            builder_.insert(result, std::move(key), std::move(*item));
        }
    }

    BasicNbtInput<Order>& input_;
    Builder& builder_;
    // Holds the last name or String value read.
    std::string text_;
    // Scratch space only for arrays larger than kArrayAtOnce.
    std::vector<std::uint8_t> array_;
    std::vector<std::int64_t> integers_;  // a list of numbers being read
    std::vector<double> floats_;
};

}  // namespace qubra
