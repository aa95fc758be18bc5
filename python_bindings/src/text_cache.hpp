#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace qubra::python {

// The str objects of short texts, made once per document: the same keys come back in every
// compound of a list, the same ids in every item. A str is immutable, so one object serves
// every place; its hash, worked out once, serves every dict it keys. A direct-mapped table:
// a text whose slot holds another replaces it. Lives while the interpreter lock is held.
class TextCache {
  public:
    static constexpr std::size_t kLongest = 44;

    TextCache() = default;
    ~TextCache();
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;

    // A new reference to the str of `text` (valid UTF-8, at most kLongest bytes).
    nanobind::object get(std::string_view text);

  private:
    struct Slot {
        PyObject* object = nullptr;
        std::uint32_t size = 0;
        char text[kLongest] = {};
    };
    static constexpr std::size_t kSlots = 1024;

    std::vector<Slot> slots_;
};

}  // namespace qubra::python
