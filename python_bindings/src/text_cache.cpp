/*
 * Turns short UTF-8 texts into Python str objects through a direct-mapped table of 1024 slots. get
 * hashes the text and looks only at slot hash & 1023. If that slot holds a str of the same length
 * and bytes, it returns that str. Otherwise it decodes a new str, drops the slot's old reference
 * and stores the new one with a copy of the bytes. The destructor releases every reference the
 * table still holds.
 */
#include "text_cache.hpp"

#include <cstring>

namespace nb = nanobind;

namespace qubra::python {

namespace {

template <typename T>
T load(const char* at) {
    T value;
    std::memcpy(&value, at, sizeof(T));
    return value;
}

std::uint64_t mixed(std::uint64_t hash, std::uint64_t word) {
    hash = (hash ^ word) * 0xBF58476D1CE4E5B9ULL;
    return hash ^ (hash >> 31);
}

// The tail is read in fixed-size loads (overlapping the words before it): a copy of a
// varying length costs more than hashing the whole text.
std::uint64_t text_hash(std::string_view text) {
    const char* data = text.data();
    const std::size_t size = text.size();
    std::uint64_t hash = size * 0x9E3779B97F4A7C15ULL;
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8)
        hash = mixed(hash, load<std::uint64_t>(data + at));
    if (size >= 8) {
        // Takes the last 8 bytes when the loop left a remainder: for size 12 the loop hashes bytes
        // 0–7 and this load takes bytes 4–11.
        if (at < size) hash = mixed(hash, load<std::uint64_t>(data + size - 8));
    } else if (size >= 4) {
        // Sizes 4 to 7 take two 4-byte loads, one from each end, which overlap below 8. They are
        // packed into one word.
        hash = mixed(hash, load<std::uint32_t>(data) |
                               std::uint64_t{load<std::uint32_t>(data + size - 4)} << 32);
    } else if (size > 0) {
        const auto byte = [&](std::size_t i) { return std::uint64_t{std::uint8_t(data[i])}; };
        hash = mixed(hash, byte(0) | byte(size / 2) << 8 | byte(size - 1) << 16);
    }
    hash *= 0x94D049BB133111EBULL;
    return hash ^ (hash >> 29);
}

}  // namespace

TextCache::~TextCache() {
    for (const Slot& slot : slots_)
        Py_XDECREF(slot.object);
}

nb::object TextCache::get(std::string_view text) {
    // The table is allocated on first use, so a cache that is never asked costs no slots.
    if (slots_.empty()) slots_.resize(kSlots);
    Slot& slot = slots_[text_hash(text) & (kSlots - 1)];
    // For an empty text the matching size alone is enough, and memcmp is skipped.
    if (slot.object != nullptr && slot.size == text.size() &&
        (text.empty() || std::memcmp(slot.text, text.data(), text.size()) == 0))
        return nb::borrow(slot.object);
    PyObject* made =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
    // Invalid UTF-8 raises the pending Python error, and the slot keeps its old entry.
    if (made == nullptr) throw nb::python_error();
    // The old str is released only once the new one exists.
    Py_XDECREF(slot.object);
    slot.object = made;
    slot.size = static_cast<std::uint32_t>(text.size());
    if (!text.empty()) std::memcpy(slot.text, text.data(), text.size());
    return nb::borrow(made);
}

}  // namespace qubra::python
