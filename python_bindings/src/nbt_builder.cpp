#include "nbt_builder.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <vector>

namespace nb = nanobind;

namespace qubra::python {

namespace {

nb::object checked(PyObject* object) {
    if (object == nullptr) throw nb::python_error();
    return nb::steal(object);
}

// An instance of the int subclass `type` holding `value`, through CPython's own constructor
// of the base type: it skips the subclass's Python-level machinery. PyPy goes through the
// class.
nb::object constructed_int(PyTypeObject* type, std::int64_t value) {
    const nb::object plain = checked(PyLong_FromLongLong(static_cast<long long>(value)));
#ifdef PYPY_VERSION
    return checked(
        PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(type), plain.ptr(), nullptr));
#else
    const nb::object args = checked(PyTuple_Pack(1, plain.ptr()));
    return checked(PyLong_Type.tp_new(type, args.ptr(), nullptr));
#endif
}

// The same for a value outside CPython's shared small ints (-5 to 256), faster. A subclass
// adds nothing to int's layout (checked when the classes are handed over), so, as the constructor
// does, the instance is allocated with the digits the value needs and the plain int's body (its
// size or tag, and its digits) is copied in; without the argument tuple and the second plain int
// the constructor makes.
nb::object large_int(PyTypeObject* type, std::int64_t value) {
#ifdef PYPY_VERSION
    return constructed_int(type, value);
#else
    const nb::object plain = checked(PyLong_FromLongLong(static_cast<long long>(value)));
    const auto digit_size = static_cast<std::size_t>(PyLong_Type.tp_itemsize);
    const int shift = digit_size == 4 ? 30 : 15;  // CPython's digits hold 30 or 15 bits
    std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    Py_ssize_t digits = 1;
    while ((magnitude >>= shift) != 0)
        ++digits;
    nb::object result = checked(type->tp_alloc(type, digits));
    const std::size_t header = sizeof(PyObject);
    const std::size_t body = static_cast<std::size_t>(PyLong_Type.tp_basicsize) - header +
                             static_cast<std::size_t>(digits) * digit_size;
    std::memcpy(reinterpret_cast<char*>(result.ptr()) + header,
                reinterpret_cast<const char*>(plain.ptr()) + header, body);
    return result;
#endif
}

// A float subclass adds nothing to the float's layout (checked when the classes are handed
// over): CPython's float constructor for a subclass allocates the instance and stores the
// value, as done here without the plain float and the argument tuple it would make first.
nb::object float_instance(PyTypeObject* type, double value) {
#ifdef PYPY_VERSION
    const nb::object plain = checked(PyFloat_FromDouble(value));
    return checked(
        PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(type), plain.ptr(), nullptr));
#else
    nb::object result = checked(type->tp_alloc(type, 0));
    reinterpret_cast<PyFloatObject*>(result.ptr())->ob_fval = value;
    return result;
#endif
}

// Small integers come up again and again (indices, positions, flags); like CPython's own
// small ints, each is made once per kind and shared, which immutable values allow. The
// range holds every one of CPython's small ints.
constexpr std::int64_t kCachedLow = -128;
constexpr std::int64_t kCachedHigh = 1024;
using IntCache = std::array<PyObject*, static_cast<std::size_t>(kCachedHigh - kCachedLow)>;
std::array<IntCache, 5> int_caches{};  // by TagKind, Byte to Long

template <typename T>
void swap_in_place(std::span<std::uint8_t> storage) {
    for (std::size_t at = 0; at + sizeof(T) <= storage.size(); at += sizeof(T)) {
        T value;
        std::memcpy(&value, storage.data() + at, sizeof(T));
        value = std::byteswap(value);
        std::memcpy(storage.data() + at, &value, sizeof(T));
    }
}

class WritableBuffer {
  public:
    explicit WritableBuffer(PyObject* object) {
        if (PyObject_GetBuffer(object, &view_, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) != 0)
            throw nb::python_error();
    }
    ~WritableBuffer() { PyBuffer_Release(&view_); }
    WritableBuffer(const WritableBuffer&) = delete;
    WritableBuffer& operator=(const WritableBuffer&) = delete;
    void* data() const { return view_.buf; }
    std::size_t size() const { return static_cast<std::size_t>(view_.len); }

  private:
    Py_buffer view_{};
};

}  // namespace

nb::object PyValueBuilder::integer(TagKind kind, std::int64_t value) {
    PyTypeObject* type = types_.classes[static_cast<std::size_t>(kind)];
    if (value < kCachedLow || value >= kCachedHigh) return large_int(type, value);
    PyObject*& cached =
        int_caches[static_cast<std::size_t>(kind)][static_cast<std::size_t>(value - kCachedLow)];
    if (cached == nullptr) cached = constructed_int(type, value).release().ptr();
    return nb::borrow(cached);
}

nb::object PyValueBuilder::floating(TagKind kind, double value) {
    return float_instance(types_.classes[static_cast<std::size_t>(kind)], value);
}

nb::object PyValueBuilder::string(std::string_view text) {
    if (text.size() <= TextCache::kLongest) return texts_.get(text);
    return checked(
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict"));
}

nb::object PyValueBuilder::array_storage(TagKind kind, std::uint32_t length,
                                         std::span<std::uint8_t>& storage) {
    const nb::object count = checked(PyLong_FromUnsignedLong(length));
    nb::object result = checked(PyObject_CallFunctionObjArgs(
        types_.empty, count.ptr(), types_.dtypes[static_cast<std::size_t>(kind)], nullptr));
    // The array owns its memory; the pointer outlives the buffer view.
    const WritableBuffer buffer(result.ptr());
    storage = {static_cast<std::uint8_t*>(buffer.data()), buffer.size()};
    return result;
}

void PyValueBuilder::finish_array(nb::object& /*array*/, TagKind kind,
                                  std::span<std::uint8_t> storage, std::endian order) {
    if (order == std::endian::native || kind == TagKind::ByteArray) return;
    if (kind == TagKind::IntArray) return swap_in_place<std::uint32_t>(storage);
    swap_in_place<std::uint64_t>(storage);
}

nb::object PyValueBuilder::array(TagKind kind, std::span<const std::uint8_t> raw,
                                 std::endian order) {
    const std::size_t size = kind == TagKind::ByteArray ? 1 : kind == TagKind::IntArray ? 4 : 8;
    std::span<std::uint8_t> storage;
    nb::object result = array_storage(kind, static_cast<std::uint32_t>(raw.size() / size), storage);
    std::copy(raw.begin(), raw.end(), storage.begin());
    finish_array(result, kind, storage, order);
    return result;
}

nb::object PyValueBuilder::list(TagKind element_kind, std::uint32_t /*length*/) {
#ifdef PYPY_VERSION
    nb::object result = checked(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(types_.list)));
#else
    nb::object result = checked(types_.list->tp_alloc(types_.list, 0));
    if (types_.element_tag_offset != 0) {
        fill_slot(result.ptr(), types_.element_tag_offset,
                  types_.tags[static_cast<std::size_t>(element_kind)]);
        return result;
    }
#endif
    if (PyObject_SetAttr(result.ptr(), types_.element_tag_name,
                         types_.tags[static_cast<std::size_t>(element_kind)]) != 0)
        throw nb::python_error();
    return result;
}

void PyValueBuilder::append(nb::object& list, nb::object item) {
    if (PyList_Append(list.ptr(), item.ptr()) != 0) throw nb::python_error();
}

template <typename Number>
nb::object PyValueBuilder::number_list(TagKind kind, std::span<const Number> values) {
    const auto make = [&](Number value) {
        if constexpr (std::is_same_v<Number, double>)
            return floating(kind, value);
        else
            return integer(kind, value);
    };
    nb::object result = list(kind, static_cast<std::uint32_t>(values.size()));
#ifdef PYPY_VERSION
    for (const Number value : values)
        append(result, make(value));
#else
    // The items' array is made at its size and filled, as CPython's list building does.
    if (values.empty()) return result;
    auto* items = reinterpret_cast<PyListObject*>(result.ptr());
    items->ob_item = PyMem_New(PyObject*, values.size());
    if (items->ob_item == nullptr) {
        PyErr_NoMemory();
        throw nb::python_error();
    }
    items->allocated = static_cast<Py_ssize_t>(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Filled slot by slot, the size following, so that a failure leaves a valid list.
        items->ob_item[i] = make(values[i]).release().ptr();
        Py_SET_SIZE(items, static_cast<Py_ssize_t>(i + 1));
    }
#endif
    return result;
}

nb::object PyValueBuilder::integer_list(TagKind kind, std::span<const std::int64_t> values) {
    return number_list(kind, values);
}

nb::object PyValueBuilder::floating_list(TagKind kind, std::span<const double> values) {
    return number_list(kind, values);
}

nb::object PyValueBuilder::compound() {
#ifdef PYPY_VERSION
    return checked(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(types_.compound)));
#else
    return checked(PyDict_Type.tp_new(types_.compound, types_.empty_tuple, nullptr));
#endif
}

void PyValueBuilder::insert(nb::object& compound, nb::object key, nb::object item) {
    if (PyDict_SetItem(compound.ptr(), key.ptr(), item.ptr()) != 0) throw nb::python_error();
}

}  // namespace qubra::python
