#pragma once

#include <nanobind/nanobind.h>

#include <bit>
#include <cstdint>
#include <span>
#include <string_view>

#include "nbt/tag_kind.hpp"
#include "nbt_types.hpp"
#include "text_cache.hpp"

namespace qubra::python {

// Makes the Python values of an NBT document as the parser reads it: the tag classes of
// qubra.nbt for numbers, lists and compounds, str for strings, NumPy arrays for arrays.
// Failures of Python (memory) are thrown as nanobind::python_error.
class PyValueBuilder {
  public:
    using Value = nanobind::object;
    using Key = nanobind::object;

    explicit PyValueBuilder(const NbtTypes& types) : types_(types) {}
    PyValueBuilder(const PyValueBuilder&) = delete;
    PyValueBuilder& operator=(const PyValueBuilder&) = delete;

    Value integer(TagKind kind, std::int64_t value);
    Value floating(TagKind kind, double value);
    Value string(std::string_view text);
    Value array(TagKind kind, std::span<const std::uint8_t> raw, std::endian order);
    Value array_storage(TagKind kind, std::uint32_t length, std::span<std::uint8_t>& storage);
    void finish_array(Value& array, TagKind kind, std::span<std::uint8_t> storage,
                      std::endian order);
    Value list(TagKind element_kind, std::uint32_t length);
    void append(Value& list, Value item);
    Value integer_list(TagKind kind, std::span<const std::int64_t> values);
    Value floating_list(TagKind kind, std::span<const double> values);
    Value compound();
    Key key(std::string_view text) { return string(text); }
    void insert(Value& compound, Key key, Value item);

  private:
    template <typename Number>
    Value number_list(TagKind kind, std::span<const Number> values);

    const NbtTypes& types_;
    TextCache texts_;
};

}  // namespace qubra::python
