#include "block_objects.hpp"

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

std::uint32_t BlockObjects::slot_of(std::uint32_t number) const {
    // Numbers only ever name states learnt before; a failure while learning (out of memory)
    // must end in an error, not in a stray slot.
    if (number >= slots_.size()) raise(internal_error_type(), "Block state number out of order");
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

}  // namespace qubra::python
