/*
 * Turns Python arguments of the dense and sparse reads into checked requests, and fills numpy
 * arrays with palette indices. dense_request checks order, dtype, out and max_bytes into a
 * DenseRequest before anything is read. check_dense_request measures that request against a box
 * once the box is known. dense_arrays then picks the index dtype from the palette size and
 * allocates a grid or reuses `out`. It holds the grid's buffer through a WritableBuffer and runs
 * the typed fill inside `decode`. sparse_arrays follows the same path with an int32 position table
 * and an index vector.
 */
#include "arrays.hpp"

#include <nanobind/stl/string.h>

#include <array>
#include <string>

#include "errors.hpp"
#include "value_objects.hpp"

namespace nb = nanobind;

namespace qubra::python {

namespace {

// A name's position in this array is the AxisOrder value order_argument casts it to, so the
// entries must keep the enum's order.
constexpr const char* kOrders[] = {"xyz", "xzy", "yxz", "yzx", "zxy", "zyx"};

// Each call goes through Python's import, which returns the module cached in sys.modules after the
// first load.
nb::module_ numpy() {
    return nb::module_::import_("numpy");
}

std::string text_of(nb::handle value) {
    return nb::cast<std::string>(nb::str(value));
}

// numpy.dtype(value), which must be an integer type of the machine's byte order.
nb::object integer_dtype(nb::handle value) {
    // numpy.dtype accepts names, types and dtypes alike; only kinds 'i' (signed) and 'u'
    // (unsigned) pass, so bool ('b') and float dtypes get TypeError.
    nb::object dtype = numpy().attr("dtype")(value);
    const std::string kind = nb::cast<std::string>(dtype.attr("kind"));
    if (kind != "i" && kind != "u") {
        raise(PyExc_TypeError, "dtype must be an integer type, not " + text_of(dtype));
    }
    // isnative is false for a byte-swapped dtype, such as '>i4' on a little-endian machine.
    if (!nb::cast<bool>(dtype.attr("isnative"))) {
        raise(PyExc_ValueError,
              "dtype must be in the machine's byte order, not " + text_of(nb::repr(dtype)));
    }
    return dtype;
}

std::uint64_t itemsize(nb::handle dtype) {
    return nb::cast<std::uint64_t>(dtype.attr("itemsize"));
}

// The largest index a dtype holds.
std::uint64_t largest_index(nb::handle dtype) {
    const bool is_signed = nb::cast<std::string>(dtype.attr("kind")) == "i";
    // A signed type loses its sign bit: int16 gives 15 bits and 32767, uint8 gives 8 bits and 255.
    const std::uint64_t bits = 8 * itemsize(dtype) - (is_signed ? 1 : 0);
    // Shifting a 64-bit 1 by 64 is undefined, so uint64 (64 bits) maps straight to UINT64_MAX;
    // int64 gives 63 bits and 2^63 - 1.
    return bits >= 64 ? UINT64_MAX : (std::uint64_t{1} << bits) - 1;
}

// The given dtype when it holds every index of the palette, else the smallest unsigned one.
nb::object index_dtype(nb::handle requested, std::size_t states) {
    // Indices run from 0 to states - 1. For example, 256 states need up to 255 and get uint8, and
    // 300 states need up to 299 and get uint16.
    const std::uint64_t needed = states - 1;
    if (requested.is_none()) {
        const char* name = needed <= UINT8_MAX    ? "uint8"
                           : needed <= UINT16_MAX ? "uint16"
                                                  : "uint32";
        return numpy().attr("dtype")(name);
    }
    // For example, int8 with 200 states fails here: 199 is more than its 127.
    if (needed > largest_index(requested)) {
        raise(PyExc_ValueError, "dtype " + text_of(requested) +
                                    " cannot hold the palette indices: " + std::to_string(states) +
                                    " states need indices up to " + std::to_string(needed));
    }
    return nb::borrow(requested);
}

std::array<std::uint64_t, 3> grid_shape(const Boundary& box, AxisOrder order) {
    const std::array<std::uint64_t, 3> sizes = {box.d_x, box.d_y, box.d_z};
    const auto axes = axes_of(order);
    // The sizes of x, y and z are picked in the sequence axes_of gives, so the first array axis is
    // the first axis of the order.
    return {sizes[axes[0]], sizes[axes[1]], sizes[axes[2]]};
}

nb::tuple shape_tuple(const std::array<std::uint64_t, 3>& shape) {
    return nb::make_tuple(shape[0], shape[1], shape[2]);
}

void check_max_bytes(const DenseRequest& request, const Boundary& box, std::uint64_t item,
                     const std::string& type_name) {
    // Nothing to check with no limit; with `out` given, no memory is allocated.
    if (!request.max_bytes || !request.out.is_none()) return;
    const std::uint64_t positions = box.volume();
    // The product saturates at UINT64_MAX instead of wrapping, so a huge box still compares over
    // any limit. For example, 100 x 100 x 100 positions as uint16 is 2,000,000 bytes.
    const std::uint64_t bytes = positions > UINT64_MAX / item ? UINT64_MAX : positions * item;
    if (bytes <= *request.max_bytes) return;
    raise(PyExc_MemoryError,
          "A grid of " + std::to_string(box.d_x) + " x " + std::to_string(box.d_y) + " x " +
              std::to_string(box.d_z) + " positions needs " + std::to_string(bytes) + " bytes as " +
              type_name + ", more than max_bytes=" + std::to_string(*request.max_bytes) +
              "; pass a larger max_bytes, or max_bytes=None to allow any size");
}

// The array's memory, writable and C-contiguous, for the time of a fill.
class WritableBuffer {
  public:
    explicit WritableBuffer(nb::handle array) {
        // Fails, with the Python error set, for an object that cannot give writable C-contiguous
        // memory; that error is rethrown as python_error.
        if (PyObject_GetBuffer(array.ptr(), &view_, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) != 0)
            throw nb::python_error();
    }
    // The buffer is released exactly once, when the fill is over; copying is deleted so that no
    // second release can happen.
    ~WritableBuffer() { PyBuffer_Release(&view_); }
    WritableBuffer(const WritableBuffer&) = delete;
    WritableBuffer& operator=(const WritableBuffer&) = delete;
    void* data() const { return view_.buf; }
    std::uint64_t bytes() const { return static_cast<std::uint64_t>(view_.len); }

  private:
    Py_buffer view_{};
};

// Calls `fill` with a pointer of the C++ type of an integer dtype.
template <typename Fill>
void with_typed_pointer(nb::handle dtype, void* data, Fill fill) {
    // integer_dtype admits only integer kinds, so the item size picks the width; 8 and any other
    // size fall to the 64-bit case.
    const bool is_signed = nb::cast<std::string>(dtype.attr("kind")) == "i";
    switch (itemsize(dtype)) {
        case 1:
            return is_signed ? fill(static_cast<std::int8_t*>(data))
                             : fill(static_cast<std::uint8_t*>(data));
        case 2:
            return is_signed ? fill(static_cast<std::int16_t*>(data))
                             : fill(static_cast<std::uint16_t*>(data));
        case 4:
            return is_signed ? fill(static_cast<std::int32_t*>(data))
                             : fill(static_cast<std::uint32_t*>(data));
        default:
            return is_signed ? fill(static_cast<std::int64_t*>(data))
                             : fill(static_cast<std::uint64_t*>(data));
    }
}

nb::list palette_list(const BlockArrays& arrays) {
    nb::list palette;
    // The palette keeps the order of states(), so an index i in the grid or index array names
    // palette[i].
    for (const BlockStateRef& state : arrays.states())
        palette.append(nb::cast(PyBlockState{state}));
    return palette;
}

void check_out(const DenseRequest& request, const Boundary& box) {
    if (request.out.is_none()) return;
    const auto expected = shape_tuple(grid_shape(box, request.order));
    // Compared with Python equality against a tuple, so an `out` of shape (4, 3, 2) matches only
    // the grid shape (4, 3, 2).
    if (!request.out.attr("shape").equal(expected)) {
        raise(PyExc_ValueError, "out has shape " + text_of(request.out.attr("shape")) +
                                    ", the grid needs " + text_of(expected));
    }
}

}  // namespace

AxisOrder order_argument(nb::handle order) {
    std::string text;
    // A non-string leaves `text` empty, which matches no name, so it too ends in ValueError.
    if (PyUnicode_Check(order.ptr())) {
        text = nb::cast<std::string>(order);
        for (char& c : text) {
            // Only ASCII letters are lowered: "XyZ" becomes "xyz".
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
    }
    for (std::uint8_t value = 0; value < 6; ++value) {
        if (text == kOrders[value]) return static_cast<AxisOrder>(value);
    }
    raise(PyExc_ValueError, "order must be one of 'xyz', 'xzy', 'yxz', 'yzx', 'zxy', 'zyx', not " +
                                text_of(nb::repr(order)));
}

std::size_t layer_argument(nb::handle layer) {
    // bool is a subclass of int in Python, so True would otherwise pass as layer 1.
    if (!PyLong_Check(layer.ptr()) || PyBool_Check(layer.ptr()))
        raise(PyExc_TypeError,
              std::string("layer must be an int, not ") + Py_TYPE(layer.ptr())->tp_name);
    int overflow = 0;
    // An int beyond long long sets `overflow`, and then falls through to ValueError like any other
    // value.
    const long long value = PyLong_AsLongLongAndOverflow(layer.ptr(), &overflow);
    if (overflow == 0 && (value == 0 || value == 1)) return static_cast<std::size_t>(value);
    raise(PyExc_ValueError, "layer must be 0 or 1, not " + text_of(nb::repr(layer)));
}

DenseRequest dense_request(nb::handle order, nb::handle dtype, nb::handle out,
                           nb::handle max_bytes) {
    DenseRequest request;
    request.order = order_argument(order);
    // None stays None, so index_dtype chooses the type later from the palette size.
    request.dtype = dtype.is_none() ? nb::none() : integer_dtype(dtype);
    if (!max_bytes.is_none()) {
        if (!PyLong_Check(max_bytes.ptr()) || PyBool_Check(max_bytes.ptr()))
            raise(PyExc_TypeError, "max_bytes must be an int or None");
        const unsigned long long value = PyLong_AsUnsignedLongLong(max_bytes.ptr());
        // A return of -1 with an error set means a negative or too large int; that error is
        // replaced with ValueError.
        if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
            PyErr_Clear();
            raise(PyExc_ValueError, "max_bytes must be a non-negative int or None");
        }
        request.max_bytes = value;
    }
    if (out.is_none()) {
        request.out = nb::none();
        return request;
    }
    if (!PyObject_IsInstance(out.ptr(), numpy().attr("ndarray").ptr())) {
        raise(PyExc_TypeError,
              std::string("out must be a numpy.ndarray, not ") + Py_TYPE(out.ptr())->tp_name);
    }
    // out's own dtype must be a native integer type; when a dtype was also asked for, the two must
    // be equal.
    const nb::object out_dtype = integer_dtype(out.attr("dtype"));
    if (!request.dtype.is_none() && !request.dtype.equal(out_dtype)) {
        raise(PyExc_ValueError, "out has dtype " + text_of(out_dtype) + ", not the requested " +
                                    text_of(request.dtype));
    }
    const nb::object flags = out.attr("flags");
    if (!nb::cast<bool>(flags.attr("c_contiguous")))
        raise(PyExc_ValueError, "out must be C-contiguous");
    if (!nb::cast<bool>(flags.attr("writeable"))) raise(PyExc_ValueError, "out must be writeable");
    // Flags and the number of axes are checked now; the exact shape needs the box and is checked
    // by check_out.
    if (nb::len(nb::object(out.attr("shape"))) != 3) {
        raise(PyExc_ValueError,
              "out has shape " + text_of(out.attr("shape")) + ", the grid needs 3 axes");
    }
    // From here on the fill type is out's, so the pointer type always matches out's memory.
    request.dtype = out_dtype;
    request.out = nb::borrow(out);
    return request;
}

void check_dense_request(const DenseRequest& request, const Boundary& box) {
    check_out(request, box);
    if (request.dtype.is_none()) {
        check_max_bytes(request, box, 1, "uint8");
    } else {
        // With a dtype given, its item size is the one the grid will have; with None, one byte is
        // the least any grid can take.
        check_max_bytes(request, box, itemsize(request.dtype), text_of(request.dtype));
    }
}

nb::tuple dense_arrays(const DenseRequest& request, const BlockArrays& arrays,
                       const Decode& decode) {
    const Boundary& box = arrays.box();
    // Checked again with the decoded box, since check_dense_request runs only when the stream
    // knows the box.
    check_out(request, box);
    const nb::object dtype = index_dtype(request.dtype, arrays.states().size());
    // The index type is now fixed, so the limit uses its real size: for example, 1000 states with
    // dtype None give uint16, two bytes per position.
    check_max_bytes(request, box, itemsize(dtype), text_of(dtype));
    nb::object grid =
        request.out.is_none()
            ? numpy().attr("empty")(shape_tuple(grid_shape(box, request.order)), dtype)
            : request.out;
    const WritableBuffer buffer(grid);
    // The fill writes volume() items of this size, so a buffer of any other length is refused
    // before any write.
    if (buffer.bytes() != box.volume() * itemsize(dtype))
        raise(PyExc_ValueError, "out does not fit the grid");
    with_typed_pointer(dtype, buffer.data(),
                       [&](auto* data) { decode([&] { arrays.fill_grid(request.order, data); }); });
    return nb::make_tuple(grid, palette_list(arrays));
}

nb::object sparse_dtype(nb::handle dtype) {
    return dtype.is_none() ? nb::none() : integer_dtype(dtype);
}

nb::tuple sparse_arrays(nb::handle dtype, const BlockArrays& arrays, const Decode& decode) {
    const nb::object index_type = index_dtype(dtype, arrays.states().size());
    // Positions are `count` rows of three int32 values, and indices one per row in the palette's
    // dtype.
    const auto count = static_cast<std::size_t>(arrays.count());
    nb::object positions = numpy().attr("empty")(nb::make_tuple(count, 3), "int32");
    nb::object indices = numpy().attr("empty")(nb::make_tuple(count), index_type);
    const WritableBuffer position_buffer(positions);
    const WritableBuffer index_buffer(indices);
    // Both buffers are held until the fill inside `decode` has returned.
    with_typed_pointer(index_type, index_buffer.data(), [&](auto* data) {
        decode([&] { arrays.fill_list(static_cast<std::int32_t*>(position_buffer.data()), data); });
    });
    return nb::make_tuple(positions, indices, palette_list(arrays));
}

}  // namespace qubra::python
