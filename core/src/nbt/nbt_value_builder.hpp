#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <span>
#include <string_view>

#include "nbt/tag_kind.hpp"

namespace qubra {

// What parse_nbt_value() builds a document with, one value at a time, so that a caller gets
// its own values (Python objects, say) without an intermediate tree. Value owns what it
// holds; a builder reports its own failures by throwing.
template <typename B>
concept NbtValueBuilder = requires(B builder, typename B::Value value, typename B::Key key,
                                   TagKind kind, std::int64_t integer, double floating,
                                   std::string_view text, std::span<const std::uint8_t> raw,
                                   std::span<std::uint8_t> storage, std::endian order,
                                   std::uint32_t length) {
    // Byte, Short, Int and Long widened, Float and Double as double.
    { builder.integer(kind, integer) } -> std::same_as<typename B::Value>;
    { builder.floating(kind, floating) } -> std::same_as<typename B::Value>;
    { builder.string(text) } -> std::same_as<typename B::Value>;
    // ByteArray, IntArray or LongArray: the elements' bytes as the document holds them.
    { builder.array(kind, raw, order) } -> std::same_as<typename B::Value>;
    // The same in two steps: an array of `length` elements whose bytes the parser then reads
    // into `storage`, and which finish_array() puts in the builder's order.
    { builder.array_storage(kind, length, storage) } -> std::same_as<typename B::Value>;
    builder.finish_array(value, kind, storage, order);
    // A list of `length` elements of `kind`, appended next.
    { builder.list(kind, length) } -> std::same_as<typename B::Value>;
    builder.append(value, std::move(value));
    { builder.compound() } -> std::same_as<typename B::Value>;
    // A compound entry's name, made before its value is read.
    { builder.key(text) } -> std::same_as<typename B::Key>;
    builder.insert(value, std::move(key), std::move(value));
};

// A builder that also makes a list of numbers from all of them at once (Byte to Long widened,
// Float and Double as double): the parser then reads such a list whole before handing it over.
template <typename B>
concept NbtNumberListBuilder = NbtValueBuilder<B> &&
    requires(B builder, TagKind kind, std::span<const std::int64_t> integers,
             std::span<const double> floats) {
    { builder.integer_list(kind, integers) } -> std::same_as<typename B::Value>;
    { builder.floating_list(kind, floats) } -> std::same_as<typename B::Value>;
};

}  // namespace qubra
