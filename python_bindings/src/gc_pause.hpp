#pragma once

#include <nanobind/nanobind.h>

namespace qubra::python {

// Keeps CPython's cyclic garbage collector from running while a tree of NBT values is built.
// Every compound and list is a tracked container that survives, so the collector would
// walk the growing tree again and again (a third of the time on a document of many small
// compounds) and find nothing: the tree holds no cycles. The collector's previous state
// comes back on leaving, and the objects stay tracked. PyPy's collector is another kind and
// is left alone.
class GcPause {
  public:
    GcPause();
    ~GcPause();
    GcPause(const GcPause&) = delete;
    GcPause& operator=(const GcPause&) = delete;

  private:
    bool was_enabled_ = false;
};

}  // namespace qubra::python
