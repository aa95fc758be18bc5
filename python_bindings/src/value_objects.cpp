/*
 * Registers the Python value classes for block positions, block states and boundaries, and builds
 * their text forms. PyBlockPosition and PyBlockState only expose getters. PyBoundary can also be
 * built from Python: each of its six arguments is checked by int_argument before the core Boundary
 * is made, and it can hand its numbers to NumPy as a new array. block_text is exported so other
 * code can describe a block the same way.
 */
#include "value_objects.hpp"

#include <nanobind/ndarray.h>
#include <nanobind/stl/string.h>

#include <array>
#include <memory>

#include "common/state_text.hpp"
#include "errors.hpp"

namespace nb = nanobind;

namespace qubra::python {

namespace {

// Shared by the position text, the boundary text and block_text. For example, 1, -2, 3 gives "(1,
// -2, 3)".
std::string position_text(std::int32_t x, std::int32_t y, std::int32_t z) {
    return "(" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + ")";
}

std::string boundary_text(const PyBoundary& value) {
    const Boundary& b = value.boundary;
    return "Boundary(min=" + position_text(b.min_x, b.min_y, b.min_z) + ", size=(" +
           std::to_string(b.d_x) + ", " + std::to_string(b.d_y) + ", " + std::to_string(b.d_z) +
           "))";
}

// Python int to an integer of [low, high]: TypeError for a non-int, OverflowError out of range.
long long int_argument(nb::handle value, const char* name, long long low, long long high) {
    // Only int and its subclasses pass, bool among them. A float such as 1.0 raises TypeError
    // rather than being truncated.
    if (!PyLong_Check(value.ptr())) {
        raise(PyExc_TypeError, std::string("argument '") + name + "': '" +
                                   Py_TYPE(value.ptr())->tp_name +
                                   "' object cannot be interpreted as an integer");
    }
    int overflow = 0;
    // A value beyond long long sets overflow instead of raising, so one OverflowError message
    // covers that case and a value outside [low, high].
    const long long result = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    // -1 is also a valid result; only a pending error marks a failure.
    if (result == -1 && PyErr_Occurred()) throw nb::python_error();
    if (overflow != 0 || result < low || result > high) {
        raise(PyExc_OverflowError, std::string("argument '") + name +
                                       "': out of range integral type conversion attempted");
    }
    return result;
}

std::int32_t signed_argument(nb::handle value, const char* name) {
    return static_cast<std::int32_t>(int_argument(value, name, INT32_MIN, INT32_MAX));
}

std::uint32_t unsigned_argument(nb::handle value, const char* name) {
    // A negative size is rejected: d_x = -1 raises OverflowError instead of wrapping to
    // 4294967295.
    return static_cast<std::uint32_t>(int_argument(value, name, 0, UINT32_MAX));
}

nb::object to_numpy(const PyBoundary& value) {
    try {
        // Importing numpy first turns its absence into an internal error with a fixed message.
        nb::module_::import_("numpy");
    } catch (const nb::python_error&) {
        raise(internal_error_type(), "Failed to access NumPy array API capsule");
    }
    const Boundary& b = value.boundary;
    // The buffer is put on the heap so the array can outlive this call. Its order is min_x, min_y,
    // min_z, d_x, d_y, d_z, as doubles.
    auto values = std::make_unique<std::array<double, 6>>(std::array<double, 6>{
        static_cast<double>(b.min_x), static_cast<double>(b.min_y), static_cast<double>(b.min_z),
        static_cast<double>(b.d_x), static_cast<double>(b.d_y), static_cast<double>(b.d_z)});
    // The capsule owns the buffer from here on and frees it with the array.
    nb::capsule owner(values.get(), [](void* buffer) noexcept {
        // Takes ownership back into a temporary unique_ptr, which deletes the buffer when the
        // capsule is freed.
        std::unique_ptr<std::array<double, 6>>(static_cast<std::array<double, 6>*>(buffer));
    });
    // release comes only after the capsule exists: if making the capsule threw, the unique_ptr
    // would still free the buffer.
    double* data = values.release()->data();
    return nb::cast(nb::ndarray<nb::numpy, double, nb::shape<6>>(data, {6}, owner));
}

}  // namespace

std::string block_text(const BlockPosition& position, const BlockState& state) {
    return "Block at " + position_text(position.x, position.y, position.z) + " with state " +
           state_text(state);
}

void bind_value_classes(nb::module_& module) {
    nb::class_<PyBlockPosition>(module, "PyBlockPosition", nb::is_final())
        .def("x", [](const PyBlockPosition& p) { return p.x; })
        .def("y", [](const PyBlockPosition& p) { return p.y; })
        .def("z", [](const PyBlockPosition& p) { return p.z; })
        .def("__str__", [](const PyBlockPosition& p) { return position_text(p.x, p.y, p.z); })
        .def("__repr__", [](const PyBlockPosition& p) { return position_text(p.x, p.y, p.z); });

    nb::class_<PyBlockState>(module, "PyBlockState", nb::is_final())
        .def("id", [](const PyBlockState& s) { return s.state->name(); })
        .def("name", [](const PyBlockState& s) { return s.state->name(); })
        .def("properties",
             [](const PyBlockState& s) {
                 nb::list pairs;
                 // Yields a list of (key, value) tuples, in the order that properties() gives
                 // them.
                 for (const auto& [key, value] : s.state->properties())
                     pairs.append(nb::make_tuple(key, value));
                 return pairs;
             })
        .def("__str__", [](const PyBlockState& s) { return state_text(*s.state); });

    nb::class_<PyBoundary>(module, "PyBoundary", "PyBoundary(min_x, min_y, min_z, d_x, d_y, d_z)",
                           nb::is_final())
        .def(
            "__init__",
            [](PyBoundary* self, nb::handle min_x, nb::handle min_y, nb::handle min_z,
               nb::handle d_x, nb::handle d_y, nb::handle d_z) {
                // nanobind hands __init__ raw storage, so the object is built in place. The
                // arguments are converted left to right, so the first bad one is the one named in
                // the error.
                new (self) PyBoundary{
                    Boundary(signed_argument(min_x, "min_x"), signed_argument(min_y, "min_y"),
                             signed_argument(min_z, "min_z"), unsigned_argument(d_x, "d_x"),
                             unsigned_argument(d_y, "d_y"), unsigned_argument(d_z, "d_z"))};
            },
            nb::arg("min_x"), nb::arg("min_y"), nb::arg("min_z"), nb::arg("d_x"), nb::arg("d_y"),
            nb::arg("d_z"))
        .def("min_x", [](const PyBoundary& b) { return b.boundary.min_x; })
        .def("min_y", [](const PyBoundary& b) { return b.boundary.min_y; })
        .def("min_z", [](const PyBoundary& b) { return b.boundary.min_z; })
        .def("d_x", [](const PyBoundary& b) { return b.boundary.d_x; })
        .def("d_y", [](const PyBoundary& b) { return b.boundary.d_y; })
        .def("d_z", [](const PyBoundary& b) { return b.boundary.d_z; })
        .def("min",
             [](const PyBoundary& b) {
                 return PyBlockPosition{b.boundary.min_x, b.boundary.min_y, b.boundary.min_z};
             })
        .def("max",
             [](const PyBoundary& b) {
                 // The maximum corner is worked out by the core Boundary from the minimum and the
                 // sizes.
                 const BlockPosition max = b.boundary.max();
                 return PyBlockPosition{max.x, max.y, max.z};
             })
        .def("size",
             [](const PyBoundary& b) {
                 // Gives the three sizes as Python ints, in x, y, z order.
                 return nb::make_tuple(b.boundary.d_x, b.boundary.d_y, b.boundary.d_z);
             })
        .def("to_numpy", &to_numpy)
        .def("__str__", &boundary_text)
        .def("__repr__", &boundary_text);
}

}  // namespace qubra::python
