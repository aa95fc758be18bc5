#include "block_objects.hpp"

#include <algorithm>

#include "block_type.hpp"
#include "errors.hpp"
#include "state_slots.hpp"
#include "value_objects.hpp"

namespace nb = nanobind;

namespace qubra::python {

BlockObjects::~BlockObjects() {
    for (const std::uint32_t slot : slots_)
        release_state_slot(slot);
}

void BlockObjects::learn(const CodedBatch& batch) {
    slots_.reserve(slots_.size() + batch.new_states.size());
    for (const BlockStateRef& state : batch.new_states)
        slots_.push_back(add_state_slot(state));
}

namespace {

// Numbers only ever name states learnt before; a failure while learning (out of memory)
// must end in an error, not in a stray slot.
[[noreturn, gnu::cold]] void number_out_of_order() {
    raise(internal_error_type(), "Block state number out of order");
}

}  // namespace

std::uint32_t BlockObjects::slot_of(std::uint32_t number) const {
    if (number >= slots_.size()) [[unlikely]]
        number_out_of_order();
    return slots_[number];
}

nb::list BlockObjects::list_of(const CodedBatch& batch) {
    learn(batch);
    const auto size = static_cast<Py_ssize_t>(batch.blocks.size());
    nb::list list = nb::steal<nb::list>(PyList_New(size));
    if (!list.is_valid()) throw nb::python_error();
    for (Py_ssize_t i = 0; i < size; ++i) {
        const CodedBlock& block = batch.blocks[static_cast<std::size_t>(i)];
        PyObject* item = new_block_object(block.position, slot_of(block.state));
        if (item == nullptr) throw nb::python_error();
        PyList_SET_ITEM(list.ptr(), i, item);
    }
    return list;
}

// PyPy's lists, and those of CPython without the GIL, are only for the C API to fill.
#if defined(PYPY_VERSION) || defined(Py_GIL_DISABLED)

void BlockObjects::append(nb::list& list, const CodedBatch& batch) {
    learn(batch);
    for (const CodedBlock& block : batch.blocks) {
        PyObject* item = new_block_object(block.position, slot_of(block.state));
        if (item == nullptr) throw nb::python_error();
        const int failed = PyList_Append(list.ptr(), item);
        Py_DECREF(item);
        if (failed != 0) throw nb::python_error();
    }
}

#else

namespace {

// Room in the list for `more` items past its length, the way the list grows itself but by
// doubling: the item array of a whole read is large, and realloc moves its pages without
// copying them.
void reserve_items(PyListObject* list, std::size_t more) {
    const auto size = static_cast<std::size_t>(Py_SIZE(list));
    const auto room = static_cast<std::size_t>(list->allocated);
    if (size + more <= room) return;
    const std::size_t wanted = std::max(size + more, room * 2);
    if (wanted > static_cast<std::size_t>(PY_SSIZE_T_MAX) / sizeof(PyObject*)) {
        PyErr_NoMemory();
        throw nb::python_error();
    }
    void* items = PyMem_Realloc(list->ob_item, wanted * sizeof(PyObject*));
    if (items == nullptr) {
        PyErr_NoMemory();
        throw nb::python_error();
    }
    list->ob_item = static_cast<PyObject**>(items);
    list->allocated = static_cast<Py_ssize_t>(wanted);
}

}  // namespace

// CPython: the blocks go straight into the list's item array, without a call per block. The
// length grows with each item, so that the list is whole whenever an error leaves.
void BlockObjects::append(nb::list& list, const CodedBatch& batch) {
    learn(batch);
    auto* items = reinterpret_cast<PyListObject*>(list.ptr());
    reserve_items(items, batch.blocks.size());
    Py_ssize_t size = Py_SIZE(items);
    for (const CodedBlock& block : batch.blocks) {
        PyObject* item = new_block_object(block.position, slot_of(block.state));
        if (item == nullptr) throw nb::python_error();
        items->ob_item[size++] = item;
        Py_SET_SIZE(items, size);
    }
}

#endif

}  // namespace qubra::python
