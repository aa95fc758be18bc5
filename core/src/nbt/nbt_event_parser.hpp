#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nbt/nbt_input.hpp"

namespace qubra {

enum class NbtEventKind : std::uint8_t { CompoundStart, CompoundEnd, ListStart, ListEnd, Value };

// One step through a document. Reused between calls so that names and texts keep their
// storage. `tag` is the value's kind for a Value, the element kind for a ListStart.
struct NbtEvent {
    NbtEventKind kind = NbtEventKind::Value;
    TagKind tag = TagKind::End;
    bool named = false;
    std::string name;
    std::int64_t integer = 0;  // Byte, Short, Int, Long
    std::string text;          // String
    std::uint32_t length = 0;  // ListStart, and the arrays (whose contents are skipped)
    // An array's contents as stored (big-endian), only while the parser is asked to keep them.
    std::vector<std::uint8_t> contents;
};

// Why no event came: the input ended where a new document could begin, or an error.
struct NbtParseError {
    bool end_of_input;
    std::string message;
};

// Delivers NBT documents as a flat sequence of events, reading nothing ahead of the event
// it returns beyond the byte reader's buffer. Array contents and floating-point values are
// read past; their events carry no payload.
class NbtEventParser {
  public:
    explicit NbtEventParser(std::unique_ptr<ByteSource> source) : input_(std::move(source)) {}

    std::expected<void, NbtParseError> next(NbtEvent& event);

    // For callers that recognise a common element shape whole: the bytes already read ahead
    // past the last event (possibly fewer than any shape needs).
    std::span<const std::uint8_t> buffered() const { return input_.reader().buffered(); }
    // Takes the next element of the innermost open list as `size` bytes of buffered()
    // instead of as events; the caller vouches that they are exactly one valid element.
    // False, with nothing taken, when that list has no element left or fewer bytes are
    // buffered.
    bool take_list_element(std::size_t size);
    // Whether array events carry their contents, for callers that build a tree from events.
    void keep_array_contents(bool keep) { keep_array_contents_ = keep; }
    // How many compounds and lists are open: 1 inside the root compound, 0 between documents.
    std::size_t depth() const { return frames_.size(); }

  private:
    struct Frame {
        bool is_list;
        TagKind element_kind;
        std::uint32_t remaining;
    };

    std::expected<void, NbtParseError> begin_value(TagKind kind, NbtEvent& event);
    std::expected<void, NbtParseError> read_name(NbtEvent& event);
    static std::unexpected<NbtParseError> error(std::string message) {
        return std::unexpected(NbtParseError{false, std::move(message)});
    }

    NbtInput input_;
    std::vector<Frame> frames_;
    bool keep_array_contents_ = false;
};

}  // namespace qubra
