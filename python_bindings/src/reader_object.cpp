/*
 * Exposes open() and the QubraReader type to Python as plain CPython method tables, so each
 * docstring can begin with the text signature that help() and inspect.signature() read. Each
 * method runs inside guarded(). Methods without arguments are stamped from the no_arguments
 * template and forward to one QubraReader member. Methods with arguments parse them with
 * PyArg_ParseTupleAndKeywords, fill in defaults and then call the reader. bind_reader gives the
 * method table to nanobind as a type slot and adds the iterator protocol, __str__ and BULK_SIZE
 * through nanobind; bind_open adds the module-level functions.
 */
#include "reader_object.hpp"

#include <array>
#include <string_view>

#include "call_guard.hpp"
#include "io/inflate_library.hpp"
#include "reader_state.hpp"

namespace nb = nanobind;

namespace qubra::python {

namespace {

// Gets the C++ reader stored inside the Python instance; `self` must be a QubraReader instance,
// which holds for the methods in reader_methods because they are installed on that type.
QubraReader& reader_of(PyObject* self) {
    return *nb::inst_ptr<QubraReader>(self);
}

// A method without arguments whose result comes from `body(reader)`.
template <auto body>
PyObject* no_arguments(PyObject* self, PyObject*) {
    // `body` is a non-type template parameter, so each table entry is its own plain function with
    // the METH_NOARGS signature; the second argument, which is null for METH_NOARGS, is ignored.
    return guarded([self] { return nb::object(body(reader_of(self))); });
}

// Returns the existing Python object that wraps this reader, found by nb::find, with a new
// reference from nb::borrow, so `with qubra.open(p) as r` binds r to the reader itself.
nb::object enter(QubraReader& reader) {
    reader.enter();
    return nb::borrow(nb::find(&reader));
}

// Returns the reader itself, so `for bulk in r.iter_bulks()` then goes through the type's __iter__
// and __next__.
nb::object iter_bulks(QubraReader& reader) {
    reader.iter_bulks();
    return nb::borrow(nb::find(&reader));
}

// Returns None explicitly because every table entry must produce a Python object.
nb::object close(QubraReader& reader) {
    reader.close();
    return nb::none();
}

nb::object boundary(QubraReader& reader) {
    return reader.boundary();
}

nb::object format(QubraReader& reader) {
    return reader.format();
}

nb::object read_full(QubraReader& reader) {
    return reader.read_full();
}

nb::object metadata(QubraReader& reader) {
    return reader.metadata();
}

nb::object block_entities(QubraReader& reader) {
    return reader.block_entities();
}

nb::object entities(QubraReader& reader) {
    return reader.entities();
}

// The three arguments by position (as `with` passes them) or by keyword.
PyObject* exit(PyObject* self, PyObject* args, PyObject* keywords) {
    // The array ends in nullptr as PyArg_ParseTupleAndKeywords requires; "OOO" makes all three
    // arguments required, and their values are never looked at.
    static std::array<const char*, 4> names = {"_exc_type", "_exc_val", "_exc_tb", nullptr};
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "OOO:__exit__",
                                     const_cast<char**>(names.data()), &type, &value, &traceback))
        return nullptr;
    // The reader is touched only after parsing succeeds; on a parse failure nullptr goes back with
    // the Python error already set.
    return guarded([self] {
        reader_of(self).exit();
        return nb::none();
    });
}

PyObject* read_dense(PyObject* self, PyObject* args, PyObject* keywords) {
    // In the format string "|$OOOOO", "|" makes every argument optional and "$" makes them
    // keyword-only, which matches the `*` in the docstring's signature.
    static std::array<const char*, 6> names = {"order",     "dtype", "out",
                                               "max_bytes", "layer", nullptr};
    // A nullptr after parsing means the argument was not given, so a default is filled in below;
    // dtype and out start as Py_None because None is their own default, and they are passed on
    // unchanged.
    PyObject* order = nullptr;
    PyObject* dtype = Py_None;
    PyObject* out = Py_None;
    PyObject* max_bytes = nullptr;
    PyObject* layer = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "|$OOOOO:read_dense",
                                     const_cast<char**>(names.data()), &order, &dtype, &out,
                                     &max_bytes, &layer))
        return nullptr;
    return guarded([&] {
        const nb::object order_value = order ? nb::borrow(order) : nb::str("xyz");
        // The default limit is 1 << 31 = 2147483648 bytes, the value the docstring shows; an
        // explicit None is passed through to the reader as given.
        const nb::object limit = max_bytes ? nb::borrow(max_bytes) : nb::int_(1ULL << 31);
        const nb::object layer_value = layer ? nb::borrow(layer) : nb::int_(0);
        return nb::object(reader_of(self).read_dense(order_value, dtype, out, limit, layer_value));
    });
}

PyObject* read_sparse(PyObject* self, PyObject* args, PyObject* keywords) {
    // Both arguments are keyword-only ("|$OO"); layer defaults to 0 inside the call, and dtype
    // stays None when it is not given.
    static std::array<const char*, 3> names = {"dtype", "layer", nullptr};
    PyObject* dtype = Py_None;
    PyObject* layer = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "|$OO:read_sparse",
                                     const_cast<char**>(names.data()), &dtype, &layer))
        return nullptr;
    return guarded([&] {
        const nb::object layer_value = layer ? nb::borrow(layer) : nb::int_(0);
        return nb::object(reader_of(self).read_sparse(dtype, layer_value));
    });
}

PyObject* read_biomes(PyObject* self, PyObject* args, PyObject* keywords) {
    // Unlike read_dense, "|O" has no "$", so order may also be given by position, which matches
    // `read_biomes($self, /, order='xyz')`.
    static std::array<const char*, 2> names = {"order", nullptr};
    PyObject* order = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "|O:read_biomes",
                                     const_cast<char**>(names.data()), &order))
        return nullptr;
    return guarded([&] {
        const nb::object order_value = order ? nb::borrow(order) : nb::str("xyz");
        return nb::object(reader_of(self).read_biomes(order_value));
    });
}

PyObject* open(PyObject*, PyObject* args, PyObject* keywords) {
    // "O|$O": input is required and may be positional; format is keyword-only and starts as
    // Py_None, which open_input treats as not given.
    static std::array<const char*, 3> names = {"input", "format", nullptr};
    PyObject* input = nullptr;
    PyObject* format = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, keywords, "O|$O:open", const_cast<char**>(names.data()),
                                     &input, &format))
        return nullptr;
    // input and format are borrowed references from the call's arguments, so copying the raw
    // pointers into the lambda is enough for the length of the call.
    return guarded([input, format] { return open_input(input, format); });
}

template <typename Function>
PyCFunction cfunction(Function function) {
    // Turns a three-argument keyword function into the PyCFunction type the table stores; the cast
    // goes through void (*)() so that no incompatible function pointer is converted directly.
    // CPython calls it with three arguments because the entry carries METH_KEYWORDS.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// Each docstring starts with the text signature CPython reads ("name(...)\n--\n\n").
PyMethodDef reader_methods[] = {
    {"__enter__", no_arguments<enter>, METH_NOARGS,
     "__enter__($self, /)\n--\n\nEnters the context the reader is read in; returns the reader."},
    {"__exit__", cfunction(exit), METH_VARARGS | METH_KEYWORDS,
     "__exit__($self, _exc_type, _exc_val, _exc_tb)\n--\n\n"
     "Closes the reader at the end of the with block."},
    {"boundary", no_arguments<boundary>, METH_NOARGS,
     "boundary($self, /)\n--\n\n"
     "The box the blocks lie in: PyBoundary with min(), max(), size() and to_numpy().\n\n"
     "In detection it reads as far as every remaining format needs to decide. Raises\n"
     "RuntimeError when the input cannot tell its box."},
    {"format", no_arguments<format>, METH_NOARGS,
     "format($self, /)\n--\n\n"
     "The key of the format being read (\"QBR\", \"SPONGE\", \"MOJANG\", \"LITEMATICA\", ...),\n"
     "or None while detection has not decided (or found nothing). A closed reader keeps\n"
     "the key of the format it read."},
    // What the file holds beside its blocks.
    {"metadata", no_arguments<metadata>, METH_NOARGS,
     "metadata($self, /)\n--\n\n"
     "The file's metadata as a dict with the same keys for every format, None where the\n"
     "file does not say: format, version, data_version, name, author, description,\n"
     "created and modified (datetimes in UTC), offset (x, y, z: where the box's minimum\n"
     "corner lies in the world, as WorldEdit places it), regions (Litematica:\n"
     "dicts of name, position and size), palettes (structure files with several: how\n"
     "many) and extra (a qubra.nbt Compound of every other root entry). Consumes no\n"
     "blocks; RuntimeError when that part of the file is malformed."},
    {"block_entities", no_arguments<block_entities>, METH_NOARGS,
     "block_entities($self, /)\n--\n\n"
     "The block entities (chests' items, signs' text) as a list of qubra.BlockEntity,\n"
     "positioned as the blocks are. Consumes no blocks."},
    {"entities", no_arguments<entities>, METH_NOARGS,
     "entities($self, /)\n--\n\n"
     "The entities (armour stands, item frames) as a list of qubra.Entity, positioned as\n"
     "the blocks are (NaN or infinite coordinates as stored). Consumes no blocks."},
    {"iter_bulks", no_arguments<iter_bulks>, METH_NOARGS,
     "iter_bulks($self, /)\n--\n\n"
     "Starts bulk iteration; returns the reader, which then yields lists of at most\n"
     "BULK_SIZE blocks (air left out) until the input ends."},
    {"read_full", no_arguments<read_full>, METH_NOARGS,
     "read_full($self, /)\n--\n\nEvery remaining block at once, as a list of PyBlock."},
    {"read_dense", cfunction(read_dense), METH_VARARGS | METH_KEYWORDS,
     "read_dense($self, /, *, order='xyz', dtype=None, out=None, max_bytes=2147483648, "
     "layer=0)\n--\n\n"
     "Every block as a grid of palette indices over the box, axes in ``order``.\n\n"
     "Returns ``(grid, palette)``. ``palette[0]`` is air (also every position without a\n"
     "block); the other states are those that occur, sorted by their text. ``dtype=None``\n"
     "picks the smallest of uint8, uint16 and uint32; ``out`` is filled in place; a grid\n"
     "over ``max_bytes`` raises MemoryError before anything is allocated (``None`` lifts\n"
     "the guard). ``layer=1`` gives the second layer of an MCSTRUCTURE file (the water of\n"
     "waterlogged blocks) instead; it is taken on its own, once, and is a ValueError for\n"
     "the formats with one layer."},
    {"read_sparse", cfunction(read_sparse), METH_VARARGS | METH_KEYWORDS,
     "read_sparse($self, /, *, dtype=None, layer=0)\n--\n\n"
     "Every block as ``(positions, indices, palette)``: x, y, z per row, in the order\n"
     "``read_full()`` hands the blocks out, with the palette of ``read_dense``.\n"
     "``layer=1`` gives the second layer, as ``read_dense`` does."},
    {"read_biomes", cfunction(read_biomes), METH_VARARGS | METH_KEYWORDS,
     "read_biomes($self, /, order='xyz')\n--\n\n"
     "The biomes as a grid of palette indices over the box, axes in ``order``.\n\n"
     "Returns ``(grid, palette)``: ``palette`` the biome names that occur, sorted, and the\n"
     "grid in the smallest of uint8, uint16 and uint32 that holds its indices. A file\n"
     "without biomes gives a (0, 0, 0) grid and an empty palette. Reads no blocks, so it\n"
     "may be called at any time inside the with block."},
    {"close", no_arguments<close>, METH_NOARGS,
     "close($self, /)\n--\n\nReleases the input; the reader cannot read after it."},
    {nullptr, nullptr, 0, nullptr},
};

// The library name is a string_view that may not end in a null byte, so its length is passed
// explicitly rather than relying on a terminator.
PyObject* inflate_library(PyObject*, PyObject*) {
    const std::string_view name = qubra::inflate_library();
    return PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
}

// Like reader_methods, this table ends with an all-null entry, which is where CPython stops
// reading it.
PyMethodDef module_functions[] = {
    {"open", cfunction(open), METH_VARARGS | METH_KEYWORDS,
     "open(input, *, format=None)\n--\n\n"
     "Opens a schematic and returns a QubraReader.\n\n"
     "``input`` is a path (str or os.PathLike), the file's bytes (bytes, bytearray or\n"
     "memoryview), or a binary file object, gzip-compressed or, for the NBT formats, a\n"
     "plain NBT document. ``format`` names the format: \"QBR\", \"SPONGE\", \"MOJANG\",\n"
     "\"LITEMATICA\", \"MCEDIT\", \"MCSTRUCTURE\" or \"AUTO\", in any case. Without it, the\n"
     "input's ``type`` attribute names it when there is one (a str, or an enum member\n"
     "whose name is one); else the format is detected. A str starting with http:// or\n"
     "https:// raises NotImplementedError: URLs are not read."},
    {"inflate_library", inflate_library, METH_NOARGS,
     "inflate_library()\n--\n\n"
     "The library this build inflates gzip input with and its version, e.g. \"ISA-L 2.30.0\"."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

void bind_open(nb::module_& module) {
    // PyModule_AddFunctions returns nonzero with a Python error already set; throwing
    // nb::python_error carries that error out of module initialisation.
    if (PyModule_AddFunctions(module.ptr(), module_functions) != 0) throw nb::python_error();
}

void bind_reader(nb::module_& module) {
    // The methods enter the type as it is made, as any extension type's do: PyPy keeps the
    // docstrings and text signatures only of methods that come this way.
    static PyType_Slot slots[] = {{Py_tp_methods, reader_methods}, {0, nullptr}};
    // nb::is_final forbids subclassing in Python, and nb::type_slots installs reader_methods while
    // the type is being created.
    nb::class_<QubraReader>(
        module, "QubraReader",
        "A schematic being read; made by qubra.open().\n\n"
        "Use it as a context manager. Inside, read the blocks in one of four ways: bulk\n"
        "iteration (iter_bulks()), read_full(), read_dense() or read_sparse().",
        nb::is_final(), nb::type_slots(slots))
        .def("__iter__", [](QubraReader& self) { return nb::find(&self); })
        .def("__next__", &QubraReader::next)
        .def("__str__", &QubraReader::str)
        .def_ro_static("BULK_SIZE", &QubraReader::BULK_SIZE);
}

}  // namespace qubra::python
