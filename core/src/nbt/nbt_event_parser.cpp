/*
 * Walks NBT documents one event per call, keeping a stack of open compounds and lists in frames_.
 * Between documents it reads a root tag byte and a name. Inside a compound, each entry is a tag
 * byte and a name, and an End tag closes it. Inside a list, each element is just a value of the
 * list's kind, counted down until the list closes. begin_value reads scalars and arrays whole; for
 * compounds and lists it only pushes a frame, so their contents arrive as later events.
 */
#include "nbt/nbt_event_parser.hpp"

namespace qubra {

namespace {

// Bytes per array element, used to size the read or skip of an array's contents.
std::uint64_t element_size(TagKind kind) {
    switch (kind) {
        case TagKind::IntArray:
            return 4;
        case TagKind::LongArray:
            return 8;
        default:
            return 1;
    }
}

}  // namespace

std::expected<void, NbtParseError> NbtEventParser::read_name(NbtEvent& event) {
    event.named = true;
    if (auto read = input_.string(event.name); !read) return error(read.error());
    return {};
}

std::expected<void, NbtParseError> NbtEventParser::next(NbtEvent& event) {
    event.named = false;
    if (frames_.empty()) {
        const auto byte = input_.reader().next_byte();
        if (!byte) return error(input_.passed_on(byte.error()).error());
        // No byte where a document could begin is a clean end, flagged so the caller can tell it
        // from an error.
        if (!*byte) return std::unexpected(NbtParseError{true, "NBT: end of input"});
        const auto kind = tag_kind_from_byte(**byte);
        if (!kind)
            return error(input_.failure("unknown tag type " + std::to_string(**byte)).error());
        if (*kind == TagKind::End)
            return error(input_.failure("document starts with an End tag").error());
        if (auto name = read_name(event); !name) return name;
        return begin_value(*kind, event);
    }
    Frame& frame = frames_.back();
    if (frame.is_list) {
        // A list closes on its count, not on a tag, so the ListEnd event reads no bytes.
        if (frame.remaining == 0) {
            event.kind = NbtEventKind::ListEnd;
            frames_.pop_back();
            return {};
        }
        // Counted down before the element is read, so the frame of a nested list or compound sits
        // above a count that is already current.
        --frame.remaining;
        return begin_value(frame.element_kind, event);
    }
    const auto kind = input_.tag_kind();
    if (!kind) return error(kind.error());
    if (*kind == TagKind::End) {
        event.kind = NbtEventKind::CompoundEnd;
        frames_.pop_back();
        return {};
    }
    if (auto name = read_name(event); !name) return name;
    return begin_value(*kind, event);
}

bool NbtEventParser::take_list_element(std::size_t size) {
    if (frames_.empty() || !frames_.back().is_list || frames_.back().remaining == 0) return false;
    // A null from take_buffered means too few bytes are buffered; the count is then left
    // unchanged.
    if (input_.reader().take_buffered(size) == nullptr) return false;
    --frames_.back().remaining;
    return true;
}

std::expected<void, NbtParseError> NbtEventParser::begin_value(TagKind kind, NbtEvent& event) {
    event.tag = kind;
    event.kind = NbtEventKind::Value;
    const auto integer = [&](const auto& read) -> std::expected<void, NbtParseError> {
        if (!read) return error(read.error());
        event.integer = *read;
        return {};
    };
    switch (kind) {
        case TagKind::Byte: {
            const auto byte = input_.u8();
            if (!byte) return error(byte.error());
            // Byte values are signed, so 0xFF becomes -1.
            event.integer = static_cast<std::int8_t>(*byte);
            return {};
        }
        case TagKind::Short:
            return integer(input_.i16());
        case TagKind::Int:
        // Float and Double are read as their raw 32 or 64 bits into integer, like Int and Long.
        case TagKind::Float:
            return integer(input_.i32());
        case TagKind::Long:
        case TagKind::Double:
            return integer(input_.i64());
        case TagKind::String:
            if (auto read = input_.string(event.text); !read) return error(read.error());
            return {};
        case TagKind::ByteArray:
        case TagKind::IntArray:
        case TagKind::LongArray: {
            const auto length = input_.length();
            if (!length) return error(length.error());
            event.length = *length;
            if (keep_array_contents_) {
                event.contents.clear();
                auto read =
                    input_.reader().read_exact_into(*length * element_size(kind), event.contents);
                if (!read) return error(input_.passed_on(read.error()).error());
                return {};
            }
            if (auto skipped = input_.reader().skip(*length * element_size(kind)); !skipped) {
                return error(input_.passed_on(skipped.error()).error());
            }
            return {};
        }
        case TagKind::List:
        case TagKind::Compound:
            break;
        case TagKind::End:
            return error(input_.failure("unexpected End tag").error());
    }
    // Checked before a new frame is pushed, so the stack never grows past the limit.
    if (frames_.size() >= kMaxNbtDepth)
        return error(input_.failure("nesting deeper than 512").error());
    if (kind == TagKind::Compound) {
        event.kind = NbtEventKind::CompoundStart;
        frames_.push_back({false, TagKind::End, 0});
        return {};
    }
    const auto element_kind = input_.tag_kind();
    if (!element_kind) return error(element_kind.error());
    const auto length = input_.length();
    if (!length) return error(length.error());
    // An empty list may name End as its element kind; a non-empty one may not.
    if (*element_kind == TagKind::End && *length > 0)
        return error(input_.failure("list of End elements").error());
    event.kind = NbtEventKind::ListStart;
    // For a ListStart, the event's tag names the elements, not the list.
    event.tag = *element_kind;
    event.length = *length;
    frames_.push_back({true, *element_kind, *length});
    return {};
}

}  // namespace qubra
