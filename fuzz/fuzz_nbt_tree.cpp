#include "drive.hpp"
#include "nbt/nbt_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using qubra::fuzz::require;
    using qubra::fuzz::source_of;
    const auto document = qubra::read_nbt_document(source_of(data, size));
    // Checking a document reads what the tree reader reads: a document it refuses fails the
    // check with the same text, and one the check passes it reads.
    const auto checked = qubra::check_nbt_document<std::endian::big>(source_of(data, size));
    require(!checked || document.has_value());
    require(document || checked.error() == document.error());
    static_cast<void>(qubra::check_nbt_document<std::endian::little>(source_of(data, size)));
    return 0;
}
