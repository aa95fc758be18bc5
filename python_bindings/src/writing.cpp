/*
 * Binds the module's writing functions. _convert writes what a QubraReader gathers. _write builds
 * SchematicContents from Python objects: a grid buffer, a palette, entities, biomes, an optional
 * second layer and metadata. Both pass the contents with their WriteOptions to write_schematic
 * with the GIL released, and a writer failure becomes ValueError. Conversion errors of nested
 * values are raised again with their place in front. Each returns the file's bytes and its loss
 * messages; _convert also returns block and state counts. The two format functions list the
 * writable formats and map a suffix to a format key.
 */
#include "writing.hpp"

#include <nanobind/stl/array.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "errors.hpp"
#include "formats/format_table.hpp"
#include "nbt_values_in.hpp"
#include "reader_state.hpp"
#include "strided_gather.hpp"
#include "value_objects.hpp"

namespace nb = nanobind;

namespace qubra::python {

namespace {

using Triple = std::array<std::int32_t, 3>;

// Packs the keyword arguments into the options that write_schematic takes.
WriteOptions write_options(std::optional<std::int64_t> version, int compresslevel,
                           std::optional<std::int64_t> data_version, bool keep_regions) {
    WriteOptions options;
    options.version = version;
    options.compress_level = compresslevel;
    options.data_version = data_version;
    options.keep_regions = keep_regions;
    return options;
}

// Blocks (positions whose state is not air) and the kinds of state among them.
struct Tally {
    std::uint64_t blocks = 0;
    std::uint64_t states = 0;
};

Tally tally_of(const SchematicContents& contents) {
    // There is one counter per palette entry, and every grid value is used as an index into it.
    std::vector<std::uint64_t> counts(contents.palette.size());
    // visit passes the grid's values in whatever integer width the grid stores.
    contents.grid.visit([&](const auto& values) {
        for (const auto index : values)
            ++counts[index];
    });
    Tally tally;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        // For example, palette [air, stone, dirt] with counts [10, 4, 0]: air and the unused dirt
        // are skipped, giving blocks 4 and states 1.
        if (counts[i] == 0 || contents.palette[i]->is_air()) continue;
        tally.blocks += counts[i];
        ++tally.states;
    }
    return tally;
}

// The file the writer makes of the contents. The contents belong to this call alone, so the
// writer runs without the GIL.
WrittenFile written(const SchematicContents& contents, const std::string& key,
                    const WriteOptions& options) {
    WriteResult result;
    {
        const nb::gil_scoped_release released;
        // result is assigned inside the scope, so the GIL is back before any error is raised.
        result = write_schematic(contents, key, options);
    }
    // The writer's error text becomes the ValueError message.
    if (!result) raise(PyExc_ValueError, result.error());
    return std::move(*result);
}

nb::object bytes_object(const std::vector<std::uint8_t>& bytes) {
    return nb::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

nb::list text_list(const std::vector<std::string>& texts) {
    nb::list result;
    for (const std::string& text : texts)
        result.append(nb::str(text.data(), text.size()));
    return result;
}

nb::tuple convert(QubraReader& reader, const std::string& key, std::optional<std::int64_t> version,
                  int compresslevel, std::optional<std::int64_t> data_version, bool keep_regions) {
    const WriteOptions options = write_options(version, compresslevel, data_version, keep_regions);
    WrittenFile file;
    Tally tally;
    {
        // contents lives only to the end of this scope, so the tally is taken here, after the file
        // is written. The counting touches only C++ data, so it runs without the GIL.
        const SchematicContents contents = reader.gather();
        file = written(contents, key, options);
        const nb::gil_scoped_release released;
        tally = tally_of(contents);
    }
    // The result is (bytes, losses, blocks, states).
    return nb::make_tuple(bytes_object(file.bytes), text_list(file.losses), tally.blocks,
                          tally.states);
}

// Raises an error of a value's conversion again with `where` in front of its message, so that
// the caller learns which of many values it was.
template <typename Body>
auto in_context(const std::string& where, Body body) {
    try {
        return body();
    } catch (nb::python_error& error) {
        // Errors of other types pass through unchanged.
        if (!error.matches(PyExc_TypeError) && !error.matches(PyExc_ValueError)) throw;
        // restore puts the error back into the interpreter, so that it can be fetched as a type, a
        // value and a traceback.
        error.restore();
        PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
        PyErr_Fetch(&type, &value, &traceback);
        // Normalizing makes value an exception instance, so that str(value) is its message.
        PyErr_NormalizeException(&type, &value, &traceback);
        // Owning all three releases them while raise below unwinds the stack.
        const nb::object held_type = nb::steal(type);
        const nb::object held_value = nb::steal(value);
        const nb::object held_traceback = nb::steal(traceback);
        // The exception keeps its type and gets a new message: a ValueError "bad tag" in
        // entities[2] becomes "entities[2]: bad tag".
        raise(held_type.ptr(), where + ": " + nb::cast<std::string>(nb::str(held_value)));
    }
}

// A buffer of unsigned integers, held for the length of the call. A grid may come as a
// transposed view of any strides: the copy the writer takes anyway lays it out.
class IndexBuffer {
  public:
    IndexBuffer(nb::handle object, const char* what) : what_(what) {
        // PyBUF_STRIDES accepts exporters that are not contiguous; PyBUF_FORMAT asks for the
        // format string.
        if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_STRIDES | PyBUF_FORMAT) != 0)
            throw nb::python_error();
        // By the buffer protocol, a null format means unsigned bytes.
        const std::string_view format = view_.format != nullptr ? view_.format : "B";
        // Only the last character is checked, so a byte-order prefix such as '<' in "<H" is
        // accepted. The actual width is checked later against itemsize.
        if (format.empty() ||
            std::string_view("BHILQ").find(format.back()) == std::string_view::npos) {
            // The constructor is about to throw, so the destructor will not run, and the view must
            // be released here.
            PyBuffer_Release(&view_);
            raise(PyExc_TypeError, std::string(what) + " must hold unsigned integers");
        }
        // A three-dimensional buffer may have any strides, since values() can gather it. Any other
        // shape must be contiguous.
        if (view_.ndim != 3 && PyBuffer_IsContiguous(&view_, 'C') == 0) {
            PyBuffer_Release(&view_);
            raise(PyExc_TypeError, std::string(what) + " must be C-contiguous");
        }
    }
    ~IndexBuffer() { PyBuffer_Release(&view_); }
    IndexBuffer(const IndexBuffer&) = delete;
    IndexBuffer& operator=(const IndexBuffer&) = delete;

    const Py_buffer& view() const { return view_; }

    // The items in C order.
    template <typename T>
    std::vector<T> values() const {
        // A buffer whose width does not match is refused, for example a uint64 buffer asked for as
        // uint32.
        if (static_cast<std::size_t>(view_.itemsize) != sizeof(T))
            raise(PyExc_TypeError, std::string(what_) + " holds items of the wrong width");
        // len is the items' total size in bytes: a 2×3×4 uint16 grid gives 48 / 2 = 24 items.
        std::vector<T> copy(static_cast<std::size_t>(view_.len) / sizeof(T));
        if (copy.empty()) return copy;
        // Asked with the GIL held, as PyPy's C API needs; PyPy also declares it without const.
        const bool contiguous = PyBuffer_IsContiguous(const_cast<Py_buffer*>(&view_), 'C') != 0;
        // The copy reads only the exporter's memory, which the held view keeps alive, so the GIL
        // can be released.
        const nb::gil_scoped_release released;
        if (contiguous) {
            std::memcpy(copy.data(), view_.buf, copy.size() * sizeof(T));
        } else {
            // Only a three-dimensional view reaches this branch, because the constructor let no
            // other non-contiguous buffer through.
            gather_strided(view_, copy.data());
        }
        return copy;
    }

  private:
    const char* what_;
    Py_buffer view_{};
};

IndexGrid grid_values(const IndexBuffer& buffer) {
    // The element type is chosen by item width; an 8-byte grid ends in TypeError.
    switch (buffer.view().itemsize) {
        case 1:
            return IndexGrid(buffer.values<std::uint8_t>());
        case 2:
            return IndexGrid(buffer.values<std::uint16_t>());
        case 4:
            return IndexGrid(buffer.values<std::uint32_t>());
        default:
            raise(PyExc_TypeError, "the grid must be of uint8, uint16 or uint32");
    }
}

// The box of a grid whose axes run y, z, x, with its minimum corner at `origin`.
Boundary grid_box(const IndexBuffer& buffer, const Triple& origin) {
    const Py_buffer& view = buffer.view();
    if (view.ndim != 3) raise(PyExc_ValueError, "the grid must be three-dimensional");
    const auto size = [&](int axis) { return static_cast<std::uint32_t>(view.shape[axis]); };
    // The axes run y, z, x, so shape (4, 5, 6) gives d_x 6, d_y 4, d_z 5. origin is read as x, y,
    // z.
    return Boundary(origin[0], origin[1], origin[2], size(2), size(0), size(1));
}

BlockStateRef palette_state(nb::handle item, std::size_t index) {
    const std::string where = "palette[" + std::to_string(index) + "]";
    // A PyBlockState item shares its existing state; a str is parsed into a new one.
    if (nb::isinstance<PyBlockState>(item)) return nb::cast<const PyBlockState&>(item).state;
    if (!PyUnicode_Check(item.ptr())) {
        raise(PyExc_TypeError,
              where + " must be a str or a block state, not " + Py_TYPE(item.ptr())->tp_name);
    }
    auto state = BlockState::from_string(nb::cast<std::string>(item));
    // The parser's error text is prefixed with palette[i].
    if (!state) raise(PyExc_ValueError, where + ": " + state.error());
    return std::move(*state);
}

std::vector<BlockStateRef> palette_states(nb::handle palette) {
    std::vector<BlockStateRef> states;
    // states.size() is the index of the item now being converted, which the error messages use.
    for (nb::handle item : palette)
        states.push_back(palette_state(item, states.size()));
    return states;
}

// `entries` are (position, id, data) tuples, checked by the Python side.
std::vector<BlockEntity> block_entities_of(nb::handle entries) {
    std::vector<BlockEntity> result;
    for (nb::handle entry : entries) {
        // Only the NBT conversion is wrapped with the index. A bad position or id raises without
        // it.
        const Triple at = nb::cast<Triple>(entry[0]);
        const std::string where = "block_entities[" + std::to_string(result.size()) + "]";
        result.push_back(
            BlockEntity{BlockPosition{at[0], at[1], at[2]}, nb::cast<std::string>(entry[1]),
                        in_context(where, [&] { return nbt_compound_from(entry[2]); })});
    }
    return result;
}

std::vector<Entity> entities_of(nb::handle entries) {
    std::vector<Entity> result;
    for (nb::handle entry : entries) {
        const std::string where = "entities[" + std::to_string(result.size()) + "]";
        // An entity's position is three doubles, unlike a block entity's integer triple.
        result.push_back(Entity{nb::cast<std::array<double, 3>>(entry[0]),
                                nb::cast<std::string>(entry[1]),
                                in_context(where, [&] { return nbt_compound_from(entry[2]); })});
    }
    return result;
}

// None, or (indices, names): the indices a flat uint32 array in x, y, z order, x slowest.
Biomes biomes_of(nb::handle biomes) {
    // None gives an empty Biomes value.
    if (biomes.is_none()) return {};
    // The indices are a one-dimensional buffer, so they must be C-contiguous with 4-byte items.
    const IndexBuffer indices(biomes[0], "the biomes");
    return Biomes{nb::cast<std::vector<std::string>>(biomes[1]), indices.values<std::uint32_t>()};
}

template <typename T>
std::optional<T> optional_entry(nb::handle metadata, const char* key) {
    // The key must be present; a None value becomes an empty optional.
    return nb::cast<std::optional<T>>(metadata[key]);
}

std::vector<RegionInfo> regions_of(nb::handle regions) {
    std::vector<RegionInfo> result;
    for (nb::handle region : regions) {
        result.push_back(RegionInfo{nb::cast<std::string>(region[0]), nb::cast<Triple>(region[1]),
                                    nb::cast<Triple>(region[2])});
    }
    return result;
}

// A dict with every key of reader.metadata() but "format", its values checked by the Python
// side: times in milliseconds since the epoch, regions as (name, position, size).
SchematicMetadata metadata_of(nb::handle metadata) {
    SchematicMetadata result;
    result.version = optional_entry<std::int64_t>(metadata, "version");
    result.data_version = optional_entry<std::int64_t>(metadata, "data_version");
    result.name = optional_entry<std::string>(metadata, "name");
    result.author = optional_entry<std::string>(metadata, "author");
    result.description = optional_entry<std::string>(metadata, "description");
    result.created = optional_entry<std::int64_t>(metadata, "created");
    result.modified = optional_entry<std::int64_t>(metadata, "modified");
    result.offset = optional_entry<Triple>(metadata, "offset");
    // Unlike the optional entries, regions must be iterable and extra must convert to an NBT
    // compound.
    result.regions = regions_of(metadata["regions"]);
    result.palettes = optional_entry<std::int64_t>(metadata, "palettes");
    result.extra =
        in_context("metadata['extra']", [&] { return nbt_compound_from(metadata["extra"]); });
    return result;
}

nb::tuple write(nb::handle grid, nb::handle palette, const Triple& origin,
                nb::handle block_entities, nb::handle entities, nb::handle biomes,
                nb::handle layer1, nb::handle metadata, const std::string& key,
                std::optional<std::int64_t> version, int compresslevel,
                std::optional<std::int64_t> data_version, bool keep_regions) {
    const WriteOptions options = write_options(version, compresslevel, data_version, keep_regions);
    WrittenFile file;
    {
        // Every Python object is converted here with the GIL held. The contents and the held
        // buffers are dropped at the end of this scope, before the result tuple is built.
        SchematicContents contents;
        contents.palette = palette_states(palette);
        contents.block_entities = block_entities_of(block_entities);
        contents.entities = entities_of(entities);
        contents.biomes = biomes_of(biomes);
        contents.metadata = metadata_of(metadata);
        const IndexBuffer buffer(grid, "the grid");
        contents.box = grid_box(buffer, origin);
        contents.grid = grid_values(buffer);
        // For layer1 only the item width is checked here; its shape is not compared with the
        // grid's.
        if (!layer1.is_none()) {
            const IndexBuffer layer(layer1, "layer1");
            contents.second_layer = grid_values(layer);
        }
        file = written(contents, key, options);
    }
    // The result is (bytes, losses).
    return nb::make_tuple(bytes_object(file.bytes), text_list(file.losses));
}

nb::list writable_formats() {
    nb::list result;
    for (const Format& format : formats()) {
        // Formats without a write function can only be read, so they are left out.
        if (format.write == nullptr) continue;
        result.append(nb::make_tuple(nb::str(format.key.data(), format.key.size()),
                                     nb::str(format.suffix.data(), format.suffix.size())));
    }
    return result;
}

nb::object format_for_suffix(const std::string& suffix) {
    const Format* format = find_format_by_suffix(suffix);
    // An unknown suffix gives None rather than an error.
    if (format == nullptr) return nb::none();
    return nb::str(format->key.data(), format->key.size());
}

}  // namespace

void bind_writing(nb::module_& module) {
    module.def("_writable_formats", &writable_formats);
    module.def("_format_for_suffix", &format_for_suffix, nb::arg("suffix"));
    // .none() lets version and data_version be passed as None.
    module.def("_convert", &convert, nb::arg("reader"), nb::arg("key"), nb::arg("version").none(),
               nb::arg("compresslevel"), nb::arg("data_version").none(), nb::arg("keep_regions"));
    module.def("_write", &write, nb::arg("grid"), nb::arg("palette"), nb::arg("origin"),
               nb::arg("block_entities"), nb::arg("entities"), nb::arg("biomes").none(),
               nb::arg("layer1").none(), nb::arg("metadata"), nb::arg("key"),
               nb::arg("version").none(), nb::arg("compresslevel"), nb::arg("data_version").none(),
               nb::arg("keep_regions"));
}

}  // namespace qubra::python
