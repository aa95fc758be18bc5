#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#include "stream/coded_batch.hpp"

namespace qubra::python {

// Turns the coded batches of one stream into PyBlock objects: each state number gets a slot
// when it first appears, and every block of that state refers to it.
class BlockObjects {
  public:
    BlockObjects() = default;
    ~BlockObjects();
    BlockObjects(const BlockObjects&) = delete;
    BlockObjects& operator=(const BlockObjects&) = delete;

    // A new list of the batch's blocks.
    nanobind::list list_of(const CodedBatch& batch);
    // Appends the batch's blocks to the list.
    void append(nanobind::list& list, const CodedBatch& batch);

  private:
    void learn(const CodedBatch& batch);
    [[gnu::always_inline]] std::uint32_t slot_of(std::uint32_t number) const;

    std::vector<std::uint32_t> slots_;  // by state number; each holds one use of its slot
};

}  // namespace qubra::python
