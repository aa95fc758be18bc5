/*
 * Registers the NBT bindings on one module: type hand-over, load and dumps.
 */
#include "nbt_module.hpp"

#include "nbt_dump.hpp"
#include "nbt_load.hpp"
#include "nbt_types.hpp"

namespace qubra::python {

void bind_nbt(nanobind::module_& module) {
    bind_nbt_types(module);
    bind_nbt_load(module);
    bind_nbt_dump(module);
}

}  // namespace qubra::python
