/*
 * Turns decoded biome indices into the numpy grid and palette list of read_biomes. The dtype is
 * the smallest unsigned type for the palette size. biome_arrays gives an empty grid when there are
 * no indices or no box, and otherwise checks that the indices cover the box. It then allocates the
 * grid with its axes in `order` and copies the indices into it inside `decode`. fill_grid writes
 * them through strides that strides_of derives for that order.
 */
#include "biomes.hpp"

#include <nanobind/stl/string.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "errors.hpp"

namespace nb = nanobind;

namespace qubra::python {

namespace {

// Strides of x, y and z in a C-contiguous grid whose axes run in `order`.
std::array<std::uint64_t, 3> strides_of(const Boundary& box, AxisOrder order) {
    const std::array<std::uint64_t, 3> sizes = {box.d_x, box.d_y, box.d_z};
    const auto axes = axes_of(order);
    std::array<std::uint64_t, 3> strides{};
    // The last axis of the order is contiguous, the middle one steps over a whole last axis, and
    // the first over both. For example, with axes z, y, x and a 2 x 3 x 4 box: z stride 1, y
    // stride 2, x stride 6.
    strides[axes[2]] = 1;
    strides[axes[1]] = sizes[axes[2]];
    strides[axes[0]] = sizes[axes[2]] * sizes[axes[1]];
    return strides;
}

// Copies the indices (x, y, z order, x slowest) into a grid walking the box in `order`.
template <typename T>
void fill_grid(const std::vector<std::uint32_t>& indices, const Boundary& box, AxisOrder order,
               T* out) {
    const auto strides = strides_of(box, order);
    const std::uint32_t* next = indices.data();
    // Indices are consumed in x, y, z order and each lands at x*sx + y*sy + z*sz, so only the
    // strides depend on the axis order.
    for (std::uint64_t x = 0; x < box.d_x; ++x) {
        for (std::uint64_t y = 0; y < box.d_y; ++y) {
            T* row = out + x * strides[0] + y * strides[1];
            for (std::uint64_t z = 0; z < box.d_z; ++z)
                row[z * strides[2]] = static_cast<T>(*next++);
        }
    }
}

const char* dtype_name(std::size_t names) {
    // No names are treated like one, so an empty palette still gets uint8; 257 names need 256 and
    // get uint16.
    const std::size_t largest = names == 0 ? 0 : names - 1;
    return largest <= UINT8_MAX ? "uint8" : largest <= UINT16_MAX ? "uint16" : "uint32";
}

nb::list palette_list(const Biomes& biomes) {
    nb::list palette;
    for (const std::string& name : biomes.palette)
        palette.append(nb::str(name.data(), name.size()));
    return palette;
}

}  // namespace

nb::tuple biome_arrays(AxisOrder order, const Biomes& biomes, const std::optional<Boundary>& box,
                       const Decode& decode) {
    const nb::module_ numpy = nb::module_::import_("numpy");
    const char* type = dtype_name(biomes.palette.size());
    // The empty grid keeps the palette's dtype, so its type is the same either way.
    if (biomes.indices.empty() || !box) {
        return nb::make_tuple(numpy.attr("zeros")(nb::make_tuple(0, 0, 0), type),
                              palette_list(biomes));
    }
    // fill_grid reads exactly volume() indices, so any other count is refused before the copy.
    if (biomes.indices.size() != box->volume())
        raise(internal_error_type(), "Biomes do not cover the box");
    const std::array<std::uint64_t, 3> sizes = {box->d_x, box->d_y, box->d_z};
    const auto axes = axes_of(order);
    nb::object grid =
        numpy.attr("empty")(nb::make_tuple(sizes[axes[0]], sizes[axes[1]], sizes[axes[2]]), type);
    Py_buffer view{};
    if (PyObject_GetBuffer(grid.ptr(), &view, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) != 0)
        throw nb::python_error();
    void* data = view.buf;
    PyBuffer_Release(&view);  // the grid holds its memory; only this call writes it
    decode([&] {
        // The dispatch follows the name chosen above, so the pointer type matches the grid's
        // dtype.
        const std::string_view name = type;
        if (name == "uint8")
            return fill_grid(biomes.indices, *box, order, static_cast<std::uint8_t*>(data));
        if (name == "uint16")
            return fill_grid(biomes.indices, *box, order, static_cast<std::uint16_t*>(data));
        fill_grid(biomes.indices, *box, order, static_cast<std::uint32_t*>(data));
    });
    return nb::make_tuple(grid, palette_list(biomes));
}

}  // namespace qubra::python
