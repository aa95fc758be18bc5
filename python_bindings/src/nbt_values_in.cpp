#include "nbt_values_in.hpp"

#include <bit>
#include <memory>
#include <string>
#include <utility>

#include "errors.hpp"
#include "io/bytes_source.hpp"
#include "nbt/nbt_reader.hpp"
#include "nbt_dump.hpp"

namespace qubra::python {

NbtCompound nbt_compound_from(nanobind::handle value) {
    // qubra.nbt's writer already knows every rule of Python values to tags; reading its bytes
    // back gives the tree without a second set of those rules.
    std::vector<std::uint8_t> bytes = nbt_document_bytes(value, "", std::endian::big);
    auto document = read_nbt_document(std::make_unique<BytesSource>(std::move(bytes)));
    if (!document) raise(PyExc_ValueError, document.error());
    return std::move(document->root.compound());
}

}  // namespace qubra::python
