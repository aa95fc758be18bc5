/*
 * Assembles one NBT value from parser events by keeping a stack of open compounds and lists. Each
 * start pushes a container; each value or end attaches the finished piece to the container below
 * it. When nothing is left open, that piece becomes the finished value. Leaf values are rebuilt
 * from the event's integer bits, its text or its kept contents.
 */
#include "nbt/nbt_event_tree.hpp"

#include <bit>

namespace qubra {

namespace {

// Joins each group of sizeof(T) bytes most significant first and drops any bytes short of a whole
// item: 00 00 01 02 as an int32 gives 258.
template <typename T>
std::vector<T> big_endian_items(const std::vector<std::uint8_t>& bytes) {
    std::vector<T> items(bytes.size() / sizeof(T));
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::uint64_t value = 0;
        for (std::size_t b = 0; b < sizeof(T); ++b)
            value = value << 8 | bytes[i * sizeof(T) + b];
        items[i] = static_cast<T>(value);
    }
    return items;
}

// A leaf value from its event; Float and Double events carry their bits as the integer.
NbtValue leaf(const NbtEvent& event) {
    switch (event.tag) {
        case TagKind::Float:
            // Only the low 32 bits hold the float; they are reinterpreted and widened to double.
            return {event.tag, static_cast<double>(
                                   std::bit_cast<float>(static_cast<std::int32_t>(event.integer)))};
        case TagKind::Double:
            return {event.tag, std::bit_cast<double>(event.integer)};
        case TagKind::String:
            return {event.tag, event.text};
        case TagKind::ByteArray:
            return {event.tag, event.contents};
        case TagKind::IntArray:
            return {event.tag, big_endian_items<std::int32_t>(event.contents)};
        case TagKind::LongArray:
            return {event.tag, big_endian_items<std::int64_t>(event.contents)};
        default:
            return {event.tag, event.integer};
    }
}

}  // namespace

// True only when there is no parent, meaning the closed piece was the outermost value.
bool NbtEventTree::close(std::string name, NbtValue value) {
    if (open_.empty()) {
        done_ = std::move(value);
        return true;
    }
    NbtValue& parent = open_.back().value;
    // List items carry no name, so the name is dropped here.
    if (parent.kind == TagKind::List) {
        std::get<NbtList>(parent.value).items.push_back(std::move(value));
        return false;
    }
    // Names and values are kept in parallel, in the order they were read.
    parent.compound().names.push_back(std::move(name));
    parent.compound().values.push_back(std::move(value));
    return false;
}

bool NbtEventTree::add(const NbtEvent& event) {
    std::string name = event.named ? event.name : std::string();
    switch (event.kind) {
        case NbtEventKind::CompoundStart:
            open_.push_back({std::move(name), {TagKind::Compound, NbtCompound{}}});
            return false;
        case NbtEventKind::ListStart:
            open_.push_back({std::move(name), {TagKind::List, NbtList{event.tag, {}}}});
            return false;
        case NbtEventKind::CompoundEnd:
        case NbtEventKind::ListEnd: {
            // An end with nothing open is ignored and reports nothing finished.
            if (open_.empty()) return false;
            Open closed = std::move(open_.back());
            open_.pop_back();
            return close(std::move(closed.name), std::move(closed.value));
        }
        case NbtEventKind::Value:
            break;
    }
    return close(std::move(name), leaf(event));
}

}  // namespace qubra
