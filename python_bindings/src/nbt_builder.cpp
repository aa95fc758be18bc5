#include "nbt_builder.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace nb = nanobind;

namespace qubra::python {

namespace {

nb::object checked(PyObject* object) {
    if (object == nullptr) throw nb::python_error();
    return nb::steal(object);
}

// An instance of a subclass of int or float holding `plain`. CPython's own constructor of
// the base type is called directly: it skips the subclass's Python-level machinery and
// copies the value straight into the new object. PyPy goes through the class.
nb::object subclass_instance(PyTypeObject* type, PyTypeObject* base, nb::object plain) {
#ifdef PYPY_VERSION
    (void)base;
    return checked(
        PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(type), plain.ptr(), nullptr));
#else
    const nb::object args = checked(PyTuple_Pack(1, plain.ptr()));
    return checked(base->tp_new(type, args.ptr(), nullptr));
#endif
}

// Small integers come up again and again (indices, positions, flags); like CPython's own
// small ints, each is made once per kind and shared, which immutable values allow.
constexpr std::int64_t kCachedLow = -128;
constexpr std::int64_t kCachedHigh = 1024;
using IntCache = std::array<PyObject*, static_cast<std::size_t>(kCachedHigh - kCachedLow)>;
std::array<IntCache, 5> int_caches{};  // by TagKind, Byte to Long

nb::object new_integer(PyTypeObject* type, std::int64_t value) {
    return subclass_instance(type, &PyLong_Type,
                             checked(PyLong_FromLongLong(static_cast<long long>(value))));
}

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
    if (value < kCachedLow || value >= kCachedHigh) return new_integer(type, value);
    PyObject*& cached =
        int_caches[static_cast<std::size_t>(kind)][static_cast<std::size_t>(value - kCachedLow)];
    if (cached == nullptr) cached = new_integer(type, value).release().ptr();
    return nb::borrow(cached);
}

nb::object PyValueBuilder::floating(TagKind kind, double value) {
    return subclass_instance(types_.classes[static_cast<std::size_t>(kind)], &PyFloat_Type,
                             checked(PyFloat_FromDouble(value)));
}

nb::object PyValueBuilder::string(std::string_view text) {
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
    nb::object result = checked(PyList_Type.tp_new(types_.list, types_.empty_tuple, nullptr));
#endif
    if (PyObject_SetAttr(result.ptr(), types_.element_tag_name,
                         types_.tags[static_cast<std::size_t>(element_kind)]) != 0)
        throw nb::python_error();
    return result;
}

void PyValueBuilder::append(nb::object& list, nb::object item) {
    if (PyList_Append(list.ptr(), item.ptr()) != 0) throw nb::python_error();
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
