/*
 * Turns the core's NbtValue tree into the Python objects qubra.nbt.load makes. It recurses through
 * lists and compounds, and every leaf is built by the PyValueBuilder method for its kind. Arrays
 * go to the builder as raw bytes in native order.
 */
#include "nbt_values_out.hpp"

#include <bit>
#include <span>
#include <vector>

namespace nb = nanobind;

namespace qubra::python {

namespace {

template <typename T>
nb::object array_object(TagKind kind, const std::vector<T>& values, PyValueBuilder& builder) {
    // The core holds the numbers in native order already.
    const auto raw = std::as_bytes(std::span(values));
    // The element vector is viewed as bytes without a copy: an IntArray of 3 elements passes 12
    // bytes.
    return builder.array(kind, {reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()},
                         std::endian::native);
}

nb::object list_object(const NbtList& list, PyValueBuilder& builder) {
    // The builder is given the element kind and the item count before the items are appended in
    // order.
    nb::object result =
        builder.list(list.element_kind, static_cast<std::uint32_t>(list.items.size()));
    for (const NbtValue& item : list.items)
        builder.append(result, nbt_value_object(item, builder));
    return result;
}

}  // namespace

nb::object nbt_compound_object(const NbtCompound& compound, PyValueBuilder& builder) {
    nb::object result = builder.compound();
    // names and values are parallel, and the same index pairs a name with its value.
    for (std::size_t i = 0; i < compound.names.size(); ++i) {
        builder.insert(result, builder.key(compound.names[i]),
                       nbt_value_object(compound.values[i], builder));
    }
    return result;
}

nb::object nbt_value_object(const NbtValue& value, PyValueBuilder& builder) {
    switch (value.kind) {
        case TagKind::Byte:
        case TagKind::Short:
        case TagKind::Int:
        case TagKind::Long:
            return builder.integer(value.kind, value.integer());
        case TagKind::Float:
        case TagKind::Double:
            return builder.floating(value.kind, std::get<double>(value.value));
        case TagKind::String:
            return builder.string(std::get<std::string>(value.value));
        case TagKind::ByteArray:
            return array_object(value.kind, value.bytes(), builder);
        case TagKind::IntArray:
            return array_object(value.kind, std::get<std::vector<std::int32_t>>(value.value),
                                builder);
        case TagKind::LongArray:
            return array_object(value.kind, std::get<std::vector<std::int64_t>>(value.value),
                                builder);
        case TagKind::List:
            return list_object(std::get<NbtList>(value.value), builder);
        case TagKind::Compound:
            return nbt_compound_object(value.compound(), builder);
        case TagKind::End:
            break;
    }
    // End has no value, so it becomes None.
    return nb::none();
}

}  // namespace qubra::python
