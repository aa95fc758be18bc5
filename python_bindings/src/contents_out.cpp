/*
 * Converts decoded metadata, block entities and entities into Python objects. content_classes
 * looks up qubra.contents' classes, interned slot names and slot offsets on first use and caches
 * them. content_object builds BlockEntity and Entity instances from them. On CPython it calls
 * object's tp_new and fills the three slots directly, or through the generic setter where no
 * offset is known; on PyPy it calls the class. metadata_object builds a plain dict whose times
 * become UTC datetimes and whose extra NBT goes through a PyValueBuilder. Both list builders hold
 * a GcPause while they build.
 */
#include "contents_out.hpp"

#include <string>

#include "errors.hpp"
#include "gc_pause.hpp"
#include "nbt_builder.hpp"
#include "nbt_values_out.hpp"

namespace nb = nanobind;

namespace qubra::python {

namespace {

nb::object checked(PyObject* object) {
    // A null result means the call set a Python error; a non-null one is a new reference this
    // object takes over.
    if (object == nullptr) throw nb::python_error();
    return nb::steal(object);
}

nb::object text(std::string_view value) {
    // "strict" makes invalid UTF-8 raise UnicodeDecodeError rather than being replaced.
    return checked(
        PyUnicode_DecodeUTF8(value.data(), static_cast<Py_ssize_t>(value.size()), "strict"));
}

// qubra.contents' classes and the names of their slots, looked up once.
struct ContentClasses {
    // The class pointers hold references of their own and are never released, so they stay valid
    // for the interpreter's life.
    PyTypeObject* block_entity = nullptr;
    PyTypeObject* entity = nullptr;
    PyObject* position = nullptr;
    PyObject* id = nullptr;
    PyObject* data = nullptr;
    PyObject* empty_tuple = nullptr;
    // Where the three slots of _Contents, the base of both, lie in an instance; 0 where
    // unknown (always on PyPy).
    Py_ssize_t position_at = 0;
    Py_ssize_t id_at = 0;
    Py_ssize_t data_at = 0;
};

PyTypeObject* kept_class(const nb::module_& module, const char* name) {
    const nb::object type = module.attr(name);
    if (!PyType_Check(type.ptr())) raise(PyExc_TypeError, std::string(name) + " is not a class");
    // The added reference keeps the class alive after the attribute object is dropped.
    return reinterpret_cast<PyTypeObject*>(type.inc_ref().ptr());
}

const ContentClasses& content_classes() {
    static ContentClasses classes;
    // The cache counts as filled only once block_entity is set, and `found` is copied in whole at
    // the end. A failure midway leaves it empty, so the next call tries again.
    if (classes.block_entity != nullptr) return classes;
    const nb::module_ module = nb::module_::import_("qubra.contents");
    ContentClasses found;
    found.block_entity = kept_class(module, "BlockEntity");
    found.entity = kept_class(module, "Entity");
    found.position = PyUnicode_InternFromString("_position");
    found.id = PyUnicode_InternFromString("_id");
    found.data = PyUnicode_InternFromString("_data");
    // tp_new needs an argument tuple even when the instance takes none.
    found.empty_tuple = PyTuple_New(0);
    if (!found.position || !found.id || !found.data || !found.empty_tuple) throw nb::python_error();
    // All three offsets come from BlockEntity alone, since the slots lie in _Contents, the base of
    // both classes.
    found.position_at = object_slot_offset(found.block_entity, found.position);
    found.id_at = object_slot_offset(found.block_entity, found.id);
    found.data_at = object_slot_offset(found.block_entity, found.data);
    classes = found;
    return classes;
}

#ifndef PYPY_VERSION
void set_slot(PyObject* object, PyObject* name, Py_ssize_t offset, const nb::object& value) {
    // With a known offset the value is written straight into the instance.
    if (offset != 0) return fill_slot(object, offset, value.ptr());
    // The generic setter fills the slot past the class's __setattr__, which refuses changes.
    if (PyObject_GenericSetAttr(object, name, value.ptr()) != 0) throw nb::python_error();
}
#endif

// One instance of `type` (BlockEntity or Entity). CPython makes it without running Python
// code; PyPy goes through the class.
nb::object content_object(PyTypeObject* type, nb::object position, nb::object id, nb::object data) {
#ifdef PYPY_VERSION
    return checked(PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(type), position.ptr(),
                                                id.ptr(), data.ptr(), nullptr));
#else
    const ContentClasses& classes = content_classes();
    // object's tp_new makes the instance without running __init__.
    nb::object result = checked(PyBaseObject_Type.tp_new(type, classes.empty_tuple, nullptr));
    set_slot(result.ptr(), classes.position, classes.position_at, position);
    set_slot(result.ptr(), classes.id, classes.id_at, id);
    set_slot(result.ptr(), classes.data, classes.data_at, data);
    return result;
#endif
}

template <typename T>
nb::object triple(const std::array<T, 3>& values) {
    return nb::make_tuple(values[0], values[1], values[2]);
}

template <typename T>
nb::object optional_object(const std::optional<T>& value) {
    // An empty optional gives None; otherwise the value is cast as it is.
    if (!value) return nb::none();
    return nb::cast(*value);
}

nb::object optional_text(const std::optional<std::string>& value) {
    return value ? text(*value) : nb::none();
}

// Milliseconds since the Unix epoch as an aware datetime in UTC; a time outside datetime's
// years 1 to 9999 is refused with the number it was.
nb::object utc_time(const std::optional<std::int64_t>& milliseconds, const char* field) {
    // A missing time stays None.
    if (!milliseconds) return nb::none();
    const nb::module_ datetime = nb::module_::import_("datetime");
    const nb::object utc = datetime.attr("timezone").attr("utc");
    const nb::object epoch = datetime.attr("datetime")(1970, 1, 1, nb::arg("tzinfo") = utc);
    try {
        const nb::object span = datetime.attr("timedelta")(nb::arg("milliseconds") = *milliseconds);
        // The time is the epoch plus a timedelta: for example, 86400000 ms gives 1970-01-02 00:00
        // UTC.
        return checked(PyNumber_Add(epoch.ptr(), span.ptr()));
    } catch (const nb::python_error& error) {
        // Only OverflowError is turned into the message naming the field; any other error goes up
        // unchanged.
        if (!error.matches(PyExc_OverflowError)) throw;
        raise(PyExc_RuntimeError, std::string("Metadata: '") + field + "' time of " +
                                      std::to_string(*milliseconds) +
                                      " ms is outside the years datetime holds");
    }
}

nb::object region_objects(const std::vector<RegionInfo>& regions) {
    nb::list result;
    // Each region becomes a dict with its name and its position and size as 3-tuples.
    for (const RegionInfo& region : regions) {
        nb::dict entry;
        entry["name"] = text(region.name);
        entry["position"] = triple(region.position);
        entry["size"] = triple(region.size);
        result.append(entry);
    }
    return result;
}

}  // namespace

nb::object metadata_object(const SchematicMetadata& metadata,
                           std::optional<std::string_view> format) {
    // The builder is shared by all NBT values of the call.
    PyValueBuilder builder(imported_nbt_types());
    nb::dict result;
    // Without a format the key is None.
    result["format"] = format ? nb::object(nb::str(format->data(), format->size())) : nb::none();
    result["version"] = optional_object(metadata.version);
    result["data_version"] = optional_object(metadata.data_version);
    result["name"] = optional_text(metadata.name);
    result["author"] = optional_text(metadata.author);
    result["description"] = optional_text(metadata.description);
    result["created"] = utc_time(metadata.created, "created");
    result["modified"] = utc_time(metadata.modified, "modified");
    result["offset"] = metadata.offset ? triple(*metadata.offset) : nb::none();
    // Only Litematica has regions; a Litematica file without any has an empty list.
    result["regions"] = format == "LITEMATICA" ? region_objects(metadata.regions) : nb::none();
    result["palettes"] = optional_object(metadata.palettes);
    result["extra"] = nbt_compound_object(metadata.extra, builder);
    return result;
}

nb::object block_entity_objects(const std::vector<BlockEntity>& entries) {
    PyValueBuilder builder(imported_nbt_types());
    // The GcPause is held for the whole loop that makes the objects.
    const GcPause pause;
    PyTypeObject* type = content_classes().block_entity;
    nb::list result;
    for (const BlockEntity& entry : entries) {
        const BlockPosition& at = entry.position;
        // The block position becomes an (x, y, z) tuple, the first argument content_object takes.
        result.append(content_object(type, nb::make_tuple(at.x, at.y, at.z),
                                     builder.string(entry.id),
                                     nbt_compound_object(entry.data, builder)));
    }
    return result;
}

nb::object entity_objects(const std::vector<Entity>& entries) {
    PyValueBuilder builder(imported_nbt_types());
    const GcPause pause;
    PyTypeObject* type = content_classes().entity;
    nb::list result;
    for (const Entity& entry : entries) {
        // The entity's position array becomes a 3-tuple through triple.
        result.append(content_object(type, triple(entry.position), builder.string(entry.id),
                                     nbt_compound_object(entry.data, builder)));
    }
    return result;
}

}  // namespace qubra::python
