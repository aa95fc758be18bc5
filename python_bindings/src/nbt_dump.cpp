/*
 * Turns a Python dict into the bytes of an NBT document, for qubra.nbt's dumps and for
 * nbt_values_in. PyValueWriter walks the values depth first. For each compound entry it first
 * picks a TagKind from the value: a handed-over tag class, a plain Python type, or a NumPy array's
 * element format. It then writes the entry header through NbtWriter, followed by the payload. A
 * list must settle on one element kind from all of its items before any of them is written,
 * because the List header carries that kind and the count. dumps may then gzip the bytes with the
 * interpreter lock released.
 */
#include "nbt_dump.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include <bit>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "errors.hpp"
#include "io/gzip_compress.hpp"
#include "nbt/nbt_writer.hpp"
#include "nbt_types.hpp"

namespace nb = nanobind;

namespace qubra::python {

namespace {

// The range of each integer kind, by TagKind (Byte to Long).
struct IntRange {
    std::int64_t low;
    std::int64_t high;
};
// Indexed by the TagKind value, so slot 0 (End) is only a placeholder and slots 1 to 4 give the
// Byte, Short, Int and Long bounds that integer() checks against.
constexpr IntRange kRanges[] = {
    {0, 0},
    {-128, 127},
    {-32768, 32767},
    {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()},
    {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}};

std::string type_name(PyObject* value) {
    return Py_TYPE(value)->tp_name;
}

std::string kind_name(TagKind kind) {
    return std::string(tag_kind_name(kind));
}

// Relies on Byte, Short, Int and Long being adjacent TagKind values, as they are in NBT (1 to 4).
bool is_integer_kind(TagKind kind) {
    return kind >= TagKind::Byte && kind <= TagKind::Long;
}

// A NumPy array's elements as a buffer, C-contiguous (copied when they were not).
class ArrayBuffer {
  public:
    // numpy.ascontiguousarray returns a new reference, which steal takes over; if that call or the
    // buffer request fails, the pending Python exception is thrown.
    ArrayBuffer(PyObject* array, const NbtTypes& types)
        : contiguous_(
              nb::steal(PyObject_CallFunctionObjArgs(types.ascontiguousarray, array, nullptr))) {
        if (!contiguous_.is_valid()) throw nb::python_error();
        if (PyObject_GetBuffer(contiguous_.ptr(), &view_, PyBUF_FORMAT | PyBUF_C_CONTIGUOUS) != 0)
            throw nb::python_error();
    }
    // The body runs before contiguous_ is destroyed, so the view is released while the array
    // behind it is still alive; copying is deleted because two copies would release one view
    // twice.
    ~ArrayBuffer() { PyBuffer_Release(&view_); }
    ArrayBuffer(const ArrayBuffer&) = delete;
    ArrayBuffer& operator=(const ArrayBuffer&) = delete;

    const Py_buffer& view() const { return view_; }

  private:
    // Keeps the contiguous array alive for as long as view_ points into its memory.
    nb::object contiguous_;
    Py_buffer view_{};
};

struct ArrayLayout {
    TagKind kind;
    std::endian order;
};

// int8 and uint8 make a ByteArray, signed 32- and 64-bit integers an IntArray and a
// LongArray; nothing else has an NBT array.
std::optional<ArrayLayout> array_layout(const Py_buffer& view) {
    // The buffer protocol treats a null format as unsigned bytes, so it becomes "B".
    std::string_view format = view.format != nullptr ? view.format : "B";
    std::endian order = std::endian::native;
    // In struct format codes '>' and '!' mean big-endian and '<' little-endian; '@' and '=' leave
    // native order.
    if (!format.empty() && (format[0] == '>' || format[0] == '!')) order = std::endian::big;
    if (!format.empty() && format[0] == '<') order = std::endian::little;
    if (!format.empty() && std::string_view("@=<>!").find(format[0]) != std::string_view::npos)
        format.remove_prefix(1);
    // Only a single element code is accepted after the order prefix, so repeat counts or
    // structured formats yield no layout.
    if (format.size() != 1) return std::nullopt;
    const char code = format[0];
    // Signed and unsigned bytes both become a ByteArray; uint8 values are written as their raw
    // bytes.
    if ((code == 'b' || code == 'B') && view.itemsize == 1)
        return ArrayLayout{TagKind::ByteArray, order};
    // The signed short, int, long and long long codes are told apart by item size. For example
    // "<q" with itemsize 8 gives LongArray in little-endian order, while 'h' (itemsize 2) falls
    // through to no layout.
    if (std::string_view("hilq").find(code) == std::string_view::npos) return std::nullopt;
    if (view.itemsize == 4) return ArrayLayout{TagKind::IntArray, order};
    if (view.itemsize == 8) return ArrayLayout{TagKind::LongArray, order};
    return std::nullopt;
}

// Walks Python values depth first into an NbtWriter. Every failure raises the Python error
// that says which value could not be written.
class PyValueWriter {
  public:
    // The order applies to every multi-byte number and array element the writer emits.
    PyValueWriter(const NbtTypes& types, std::endian order) : types_(types), writer_(order) {}

    std::vector<std::uint8_t> document(PyObject* root, const std::string& root_name) {
        if (!PyDict_Check(root)) {
            raise(PyExc_TypeError,
                  "The root of an NBT document must be a dict (Compound), not " + type_name(root));
        }
        // The root header carries the Compound kind and root_name; the dict's entries follow at
        // depth 0.
        checked(writer_.root(TagKind::Compound, root_name));
        value(root, TagKind::Compound, 0);
        // Hands back the accumulated bytes.
        return writer_.take();
    }

  private:
    // Turns an NbtWriter error message into a Python ValueError.
    static void checked(const std::expected<void, std::string>& written) {
        if (!written) raise(PyExc_ValueError, written.error());
    }

    // The kind a value is written as, whatever holds it.
    TagKind kind_of(PyObject* value) const {
        PyTypeObject* type = Py_TYPE(value);
        // An exact match against the handed-over classes for Byte through Double is tried first,
        // before the general checks.
        for (std::size_t kind = 1; kind <= static_cast<std::size_t>(TagKind::Double); ++kind) {
            if (type == types_.classes[kind]) return static_cast<TagKind>(kind);
        }
        if (PyUnicode_Check(value)) return TagKind::String;
        if (PyDict_Check(value)) return TagKind::Compound;
        if (PyList_Check(value)) return TagKind::List;
        // bool is an int subclass, so it is caught here before the int checks; True is written as
        // the Byte 1.
        if (PyBool_Check(value)) return TagKind::Byte;
        if (PyLong_Check(value) || PyFloat_Check(value)) {
            // A subclass of a tag class keeps that class's kind; any other int subclass is sized
            // like a plain int, and any other float is a Double.
            if (const auto tagged = tag_class_kind(type)) return *tagged;
            return PyLong_Check(value) ? plain_int_kind(value) : TagKind::Double;
        }
        const int is_array = PyObject_IsInstance(value, types_.ndarray);
        // A result of -1 means the isinstance check itself raised.
        if (is_array < 0) throw nb::python_error();
        if (is_array == 1) return array_kind(value);
        raise(PyExc_TypeError, "A value of type " + type_name(value) + " cannot be written as NBT");
    }

    // The kind of a tag class this type is or derives from.
    std::optional<TagKind> tag_class_kind(PyTypeObject* type) const {
        for (std::size_t kind = 1; kind <= static_cast<std::size_t>(TagKind::Double); ++kind) {
            // Uses PyType_IsSubtype, so a subclass of a tag class also matches.
            if (PyType_IsSubtype(type, types_.classes[kind])) return static_cast<TagKind>(kind);
        }
        return std::nullopt;
    }

    static TagKind plain_int_kind(PyObject* value) {
        int overflow = 0;
        const long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
        // -1 is a valid number, so it counts as a failure only when an exception is pending.
        if (number == -1 && PyErr_Occurred()) throw nb::python_error();
        if (overflow != 0) {
            raise(PyExc_ValueError,
                  "The int " + repr(value) + " does not fit in a Long (64-bit signed)");
        }
        // Example: 5 gives Int, 2**31 gives Long, and 2**63 overflows into the ValueError above.
        const bool fits_int = number >= std::numeric_limits<std::int32_t>::min() &&
                              number <= std::numeric_limits<std::int32_t>::max();
        return fits_int ? TagKind::Int : TagKind::Long;
    }

    // An int or float of no tag class (bool is a Byte): it takes the kind of its list.
    bool is_plain_number(PyObject* value) const {
        // Exact int or float is the common case and needs no subclass search.
        if (PyLong_CheckExact(value) || PyFloat_CheckExact(value)) return true;
        if (PyBool_Check(value) || !(PyLong_Check(value) || PyFloat_Check(value))) return false;
        return !tag_class_kind(Py_TYPE(value));
    }

    static std::string repr(PyObject* value) {
        const nb::object text = nb::steal(PyObject_Repr(value));
        if (!text.is_valid()) throw nb::python_error();
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
        if (utf8 == nullptr) throw nb::python_error();
        return std::string(utf8, static_cast<std::size_t>(size));
    }

    TagKind array_kind(PyObject* value) const {
        // The contiguous buffer is built here only to read its format; array() builds its own when
        // it writes.
        const ArrayBuffer buffer(value, types_);
        const auto layout = array_layout(buffer.view());
        if (!layout) {
            // Only used to name the dtype in the message; when the attribute cannot be read, "?"
            // is shown instead.
            const nb::object dtype = nb::steal(PyObject_GetAttrString(value, "dtype"));
            raise(PyExc_TypeError, "A NumPy array of dtype " +
                                       (dtype.is_valid() ? repr(dtype.ptr()) : std::string("?")) +
                                       " cannot be written as NBT; use int8, int32 or int64");
        }
        return layout->kind;
    }

    void value(PyObject* value, TagKind kind, std::size_t depth) {
        // The root compound is at depth 0, and each nested compound entry or list item adds one.
        if (depth >= kMaxNbtDepth) raise(PyExc_ValueError, "NBT: nesting deeper than 512");
        // The kind comes from the caller, so a list item is written as the list's element kind,
        // not as its own.
        switch (kind) {
            case TagKind::Byte:
            case TagKind::Short:
            case TagKind::Int:
            case TagKind::Long:
                return integer(value, kind);
            case TagKind::Float:
            case TagKind::Double:
                return floating(value, kind);
            case TagKind::String:
                return string(value);
            case TagKind::ByteArray:
            case TagKind::IntArray:
            case TagKind::LongArray:
                return array(value);
            case TagKind::List:
                return list(value, depth);
            case TagKind::Compound:
                return compound(value, depth);
            // An empty list with no stated kind gets End, but it has no items, so End never
            // arrives here with a value.
            case TagKind::End:
                break;
        }
        raise(PyExc_TypeError, "An End tag has no value");
    }

    void integer(PyObject* value, TagKind kind) {
        int overflow = 0;
        const long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
        if (number == -1 && PyErr_Occurred()) throw nb::python_error();
        // Example: 300 written as a Byte fails because 300 > 127; a plain int inside a Byte list
        // is checked the same way.
        const IntRange range = kRanges[static_cast<std::size_t>(kind)];
        if (overflow != 0 || number < range.low || number > range.high) {
            raise(PyExc_ValueError, "The value " + repr(value) + " is out of range for a " +
                                        kind_name(kind) + " (" + std::to_string(range.low) +
                                        " to " + std::to_string(range.high) + ")");
        }
        switch (kind) {
            case TagKind::Byte:
                return writer_.byte(static_cast<std::int8_t>(number));
            case TagKind::Short:
                return writer_.short_value(static_cast<std::int16_t>(number));
            case TagKind::Int:
                return writer_.int_value(static_cast<std::int32_t>(number));
            // Only Long is left.
            default:
                return writer_.long_value(number);
        }
    }

    void floating(PyObject* value, TagKind kind) {
        const double number = PyFloat_AsDouble(value);
        if (number == -1.0 && PyErr_Occurred()) throw nb::python_error();
        // The double is narrowed to float, so precision is lost; 0.1 is not exact in either type.
        if (kind == TagKind::Float) return writer_.float_value(static_cast<float>(number));
        writer_.double_value(number);
    }

    void string(PyObject* value) {
        Py_ssize_t size = 0;
        // Python str is encoded to UTF-8; a failing encoding, such as a lone surrogate, throws the
        // pending error.
        const char* utf8 = PyUnicode_AsUTF8AndSize(value, &size);
        if (utf8 == nullptr) throw nb::python_error();
        checked(writer_.string({utf8, static_cast<std::size_t>(size)}));
    }

    void array(PyObject* value) {
        const ArrayBuffer buffer(value, types_);
        // kind_of has already checked this array's layout through array_kind on every path here,
        // so layout is set.
        const auto layout = array_layout(buffer.view());
        if (buffer.view().ndim != 1) {
            raise(PyExc_TypeError, "A NumPy array written as NBT must be one-dimensional, not " +
                                       std::to_string(buffer.view().ndim) + "-dimensional");
        }
        // len is the byte count: an int32 array of 3 elements gives 12 bytes, and raw_array
        // converts them from order to the writer's order.
        const auto* data = static_cast<const std::byte*>(buffer.view().buf);
        checked(writer_.raw_array(layout->kind, {data, static_cast<std::size_t>(buffer.view().len)},
                                  layout->order));
    }

    void compound(PyObject* value, std::size_t depth) {
        Py_ssize_t position = 0;
        PyObject* key = nullptr;
        PyObject* item = nullptr;
        // PyDict_Next yields the entries in the dict's insertion order.
        while (PyDict_Next(value, &position, &key, &item)) {
            if (!PyUnicode_Check(key)) {
                raise(PyExc_TypeError,
                      "Compound keys must be str, not " + type_name(key) + " (" + repr(key) + ")");
            }
            // PyDict_Next hands out borrowed references. The later steps can run Python code
            // (isinstance, repr, ascontiguousarray), so the key and item are held for the
            // duration.
            const nb::object held_key = nb::borrow(key);
            const nb::object held_item = nb::borrow(item);
            // The kind is needed before the payload, because the entry header carries it.
            const TagKind kind = kind_of(item);
            Py_ssize_t size = 0;
            const char* name = PyUnicode_AsUTF8AndSize(key, &size);
            if (name == nullptr) throw nb::python_error();
            checked(writer_.entry(kind, {name, static_cast<std::size_t>(size)}));
            // this-> is needed because the parameter named value hides the method.
            this->value(item, kind, depth + 1);
        }
        // Writes the End tag that closes this compound.
        writer_.end_compound();
    }

    // The element kind a List states, when it states one.
    std::optional<TagKind> stated_element_kind(PyObject* value) const {
        // Only instances of the handed-over List class can state an element kind.
        if (!PyObject_TypeCheck(value, types_.list)) return std::nullopt;
        const nb::object tag = nb::steal(PyObject_GetAttr(value, types_.element_tag_name));
        if (!tag.is_valid()) {
            // A missing attribute just means nothing is stated; any other error propagates.
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw nb::python_error();
            PyErr_Clear();
            return std::nullopt;
        }
        if (tag.is_none()) return std::nullopt;
        // A Tag member converts to its integer tag id.
        const long number = PyLong_AsLong(tag.ptr());
        if (number == -1 && PyErr_Occurred()) throw nb::python_error();
        // 0 to 12 are the thirteen NBT tag ids; 13, for example, raises a ValueError.
        if (number < 0 || number > 12)
            raise(PyExc_ValueError, "A List's element_tag must be a Tag, not " + repr(tag.ptr()));
        return static_cast<TagKind>(number);
    }

    // What a list's items need of its element kind.
    struct ItemKinds {
        std::optional<TagKind> tagged;     // the one kind of the items that have their own
        std::optional<TagKind> plain_int;  // Int, or Long when some plain int needs it
        bool plain_float = false;
    };

    // Names the two kinds in the order of the list, and the later of the two items.
    [[noreturn]] void mixed(PyObject* list, TagKind one, Py_ssize_t one_index, TagKind other,
                            Py_ssize_t other_index) const {
        // Puts the later index second, so the message quotes the later item; a stated kind passed
        // as -1 always stays first.
        if (other_index < one_index) {
            std::swap(one, other);
            std::swap(one_index, other_index);
        }
        raise(PyExc_TypeError, "A list mixes " + kind_name(one) + " and " + kind_name(other) +
                                   " (item " + std::to_string(other_index) + ": " +
                                   repr(PyList_GET_ITEM(list, other_index)) +
                                   "); an NBT List holds one kind");
    }

    ItemKinds item_kinds(PyObject* value, std::optional<TagKind> stated) const {
        ItemKinds kinds;
        // Starting from the stated kind means the first item with its own kind must already agree
        // with it.
        kinds.tagged = stated;
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(value); ++i) {
            PyObject* item = PyList_GET_ITEM(value, i);
            const TagKind kind = kind_of(item);
            // Plain numbers do not fix the kind. They only record whether an int needs Long and
            // whether any float appears.
            if (is_plain_number(item)) {
                if (kind == TagKind::Double) {
                    kinds.plain_float = true;
                } else if (!kinds.plain_int || kind == TagKind::Long) {
                    kinds.plain_int = kind;
                }
                continue;
            }
            // The earlier tagged item's index is not kept, so -1 is passed. Example: [Byte(1),
            // Short(2)] reports Byte and Short at item 1.
            if (kinds.tagged && *kinds.tagged != kind) mixed(value, *kinds.tagged, -1, kind, i);
            kinds.tagged = kind;
        }
        return kinds;
    }

    // The one element kind of a list: the stated one, or else the one its items share. Plain
    // ints and floats join a list of any integer or float kind; alone they make a list of
    // Ints (Longs when one needs it) or of Doubles.
    TagKind element_kind(PyObject* value) const {
        const auto stated = stated_element_kind(value);
        const ItemKinds kinds = item_kinds(value, stated);
        // Index of the first item that is accepted, or 0 when none is; it is only called when such
        // an item is known to exist.
        const auto first = [&](auto accept) -> Py_ssize_t {
            for (Py_ssize_t i = 0; i < PyList_GET_SIZE(value); ++i) {
                if (accept(PyList_GET_ITEM(value, i))) return i;
            }
            return 0;
        };
        const auto plain_int = [&](PyObject* item) {
            return is_plain_number(item) && PyLong_Check(item);
        };
        const auto plain_float = [&](PyObject* item) {
            return is_plain_number(item) && PyFloat_Check(item);
        };
        if (kinds.tagged) {
            const TagKind kind = *kinds.tagged;
            // A stated kind comes before every item.
            const Py_ssize_t at =
                stated ? -1 : first([&](PyObject* item) { return !is_plain_number(item); });
            const bool floats = kind == TagKind::Float || kind == TagKind::Double;
            // Example: ["a" as a String, 1] mixes String and Int at item 1; a plain int joins only
            // an integer kind.
            if (kinds.plain_int && !is_integer_kind(kind))
                mixed(value, kind, at, *kinds.plain_int, first(plain_int));
            if (kinds.plain_float && !floats)
                mixed(value, kind, at, TagKind::Double, first(plain_float));
            // Example: [Byte(1), 5] gives Byte, and integer() then range-checks the 5 as a Byte.
            return kind;
        }
        // Example: [1, 2.0] mixes Int and Double at item 1.
        if (kinds.plain_int && kinds.plain_float)
            mixed(value, *kinds.plain_int, first(plain_int), TagKind::Double, first(plain_float));
        if (kinds.plain_int) return *kinds.plain_int;
        // An empty list with nothing stated has End as its element kind.
        return kinds.plain_float ? TagKind::Double : TagKind::End;
    }

    void list(PyObject* value, std::size_t depth) {
        // Settled from all the items first, because the header carries the element kind and the
        // count before any item.
        const TagKind kind = element_kind(value);
        const Py_ssize_t size = PyList_GET_SIZE(value);
        checked(writer_.list(kind, static_cast<std::size_t>(size)));
        for (Py_ssize_t i = 0; i < size; ++i) {
            // A new reference is held while the item is written, since writing it can run Python
            // code.
            const nb::object item = nb::borrow(PyList_GET_ITEM(value, i));
            this->value(item.ptr(), kind, depth + 1);
        }
    }

    // The NbtTypes handed over by qubra.nbt.
    const NbtTypes& types_;
    NbtWriter writer_;
};

}  // namespace

// imported_nbt_types imports qubra.nbt when needed, so the tag classes are known before any value
// is classified.
std::vector<std::uint8_t> nbt_document_bytes(nb::handle value, const std::string& root_name,
                                             std::endian order) {
    PyValueWriter writer(imported_nbt_types(), order);
    return writer.document(value.ptr(), root_name);
}

namespace {

nb::bytes dumps(nb::handle value, const std::string& root_name, bool little_endian,
                std::optional<int> compresslevel) {
    std::vector<std::uint8_t> bytes = nbt_document_bytes(
        value, root_name, little_endian ? std::endian::little : std::endian::big);
    // A compresslevel of None leaves the bytes uncompressed.
    if (compresslevel) {
        std::expected<std::vector<std::uint8_t>, std::string> compressed;
        {
            // Compression only touches the C++ vector, so other Python threads can run while it
            // works.
            const nb::gil_scoped_release released;
            compressed = gzip_compress(bytes, *compresslevel);
        }
        // A compression error is raised as a ValueError carrying gzip_compress's message.
        if (!compressed) raise(PyExc_ValueError, compressed.error());
        bytes = std::move(*compressed);
    }
    // The final bytes are copied into a new Python bytes object.
    return nb::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

void bind_nbt_dump(nb::module_& module) {
    // .none() lets Python pass None for compresslevel, which arrives as std::nullopt.
    module.def("_nbt_dumps", &dumps, nb::arg("value"), nb::arg("root_name"),
               nb::arg("little_endian"), nb::arg("compresslevel").none());
}

}  // namespace qubra::python
