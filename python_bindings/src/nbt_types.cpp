/*
 * Holds the single NbtTypes that qubra.nbt fills once, at import, through _nbt_hand_over. The load
 * and dump code reach it through nbt_types, which raises a RuntimeError until then, or through
 * imported_nbt_types, which imports qubra.nbt first. Each object stored takes a new reference that
 * is never released, so the pointers stay valid for the life of the interpreter.
 */
#include "nbt_types.hpp"

#include "errors.hpp"

#if !defined(PYPY_VERSION) && !defined(Py_T_OBJECT_EX)
#include <structmember.h>
#define Py_T_OBJECT_EX T_OBJECT_EX
#endif

namespace nb = nanobind;

namespace qubra::python {

namespace {

NbtTypes types;
// Set only at the end of a successful hand_over, so a call that fails partway leaves it false.
bool handed_over = false;

// Returns a new reference that nothing releases.
PyObject* kept(nb::handle object) {
    return object.inc_ref().ptr();
}

PyTypeObject* kept_type(nb::handle object) {
    if (!PyType_Check(object.ptr())) raise(PyExc_TypeError, "NBT tag classes must be types");
    return reinterpret_cast<PyTypeObject*>(kept(object));
}

}  // namespace

Py_ssize_t object_slot_offset(PyTypeObject* type, PyObject* name) {
#ifdef PYPY_VERSION
    (void)type;
    (void)name;
    return 0;
#else
    const nb::object descriptor =
        nb::steal(PyObject_GetAttr(reinterpret_cast<PyObject*>(type), name));
    if (!descriptor.is_valid()) throw nb::python_error();
    // A __slots__ entry shows up as a member descriptor; anything else, such as a property, gives
    // 0.
    if (Py_TYPE(descriptor.ptr()) != &PyMemberDescr_Type) return 0;
    const PyMemberDef* member = reinterpret_cast<PyMemberDescrObject*>(descriptor.ptr())->d_member;
    // Only object members qualify, and their offset is where fill_slot writes.
    return member->type == Py_T_OBJECT_EX ? member->offset : 0;
#endif
}

namespace {

// classes: Byte, Short, Int, Long, Float, Double, List, Compound; tags: the Tag members in
// the order of their values.
void hand_over(nb::tuple classes, nb::tuple tags, nb::module_ numpy) {
    // Later calls return early, so the first complete hand-over is the one that stays.
    if (handed_over) return;
    // Expects eight classes and thirteen tags, one for each tag id 0 to 12.
    if (classes.size() != 8 || tags.size() != 13)
        raise(PyExc_TypeError, "NBT types handed over in the wrong shape");
    constexpr TagKind kScalars[] = {TagKind::Byte, TagKind::Short, TagKind::Int,
                                    TagKind::Long, TagKind::Float, TagKind::Double};
    for (std::size_t i = 0; i < std::size(kScalars); ++i) {
        PyTypeObject* type = kept_type(classes[i]);
#ifndef PYPY_VERSION
        // CPython's builder fills instances as the base type lays them out.
        PyTypeObject* base = i < 4 ? &PyLong_Type : &PyFloat_Type;
        if (type->tp_basicsize != base->tp_basicsize || !PyType_IsSubtype(type, base))
            raise(PyExc_TypeError, "NBT number classes must add nothing to int and float");
#endif
        // Stored by TagKind value, so Byte through Double fill slots 1 to 6.
        types.classes[static_cast<std::size_t>(kScalars[i])] = type;
    }
    types.list = kept_type(classes[6]);
    types.compound = kept_type(classes[7]);
    for (std::size_t i = 0; i < tags.size(); ++i)
        types.tags[i] = kept(tags[i]);
    types.ndarray = kept(numpy.attr("ndarray"));
    types.empty = kept(numpy.attr("empty"));
    types.ascontiguousarray = kept(numpy.attr("ascontiguousarray"));
    types.dtypes[static_cast<std::size_t>(TagKind::ByteArray)] = kept(numpy.attr("int8"));
    types.dtypes[static_cast<std::size_t>(TagKind::IntArray)] = kept(numpy.attr("int32"));
    types.dtypes[static_cast<std::size_t>(TagKind::LongArray)] = kept(numpy.attr("int64"));
    // Interned once for the attribute lookups on List and on the loaded root.
    types.element_tag_name = PyUnicode_InternFromString("element_tag");
    types.root_name_name = PyUnicode_InternFromString("root_name");
    types.empty_tuple = PyTuple_New(0);
    if (!types.element_tag_name || !types.root_name_name || !types.empty_tuple)
        throw nb::python_error();
    // Computed once here, after the List class is known.
    types.element_tag_offset = object_slot_offset(types.list, types.element_tag_name);
    handed_over = true;
}

}  // namespace

const NbtTypes& nbt_types() {
    if (!handed_over) raise(PyExc_RuntimeError, "import qubra.nbt before reading NBT");
    return types;
}

const NbtTypes& imported_nbt_types() {
    if (!handed_over) nb::module_::import_("qubra.nbt");
    return nbt_types();
}

void bind_nbt_types(nb::module_& module) {
    module.def("_nbt_hand_over", &hand_over, nb::arg("classes"), nb::arg("tags"), nb::arg("numpy"));
}

}  // namespace qubra::python
