#include "drive.hpp"
#include "formats/format_table.hpp"
#include "formats/mcstructure/mcstructure_reader.hpp"

namespace {

// The second layer leaves as arrays of its own: air first, every block inside the box, and
// only once the file is known sound; the calls beside the blocks answer without failing hard.
void drive_second_layer(qubra::SchematicInputStream& stream) {
    using qubra::fuzz::require;
    const qubra::BoundaryResult boundary = stream.boundary();
    static_cast<void>(stream.metadata());
    static_cast<void>(stream.block_entities());
    static_cast<void>(stream.entities());
    auto second = stream.take_second_layer_arrays();
    require(second.has_value() == boundary.has_value());
    if (!second) return;
    require(second->has_value());
    const qubra::BlockArrays& arrays = **second;
    require(arrays.box() == **boundary);
    require(!arrays.states().empty() && arrays.states()[0]->is_air());
    std::vector<std::int32_t> positions(3 * arrays.count());
    std::vector<std::uint32_t> indices(arrays.count());
    arrays.fill_list(positions.data(), indices.data());
    for (std::size_t i = 0; i < indices.size(); ++i) {
        require(qubra::fuzz::inside(
            arrays.box(), {positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]}));
        require(indices[i] >= 1 && indices[i] < arrays.states().size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto open = [&] {
        return qubra::new_mcstructure_stream(qubra::fuzz::source_of(data, size));
    };
    qubra::fuzz::drive_both_ways(open);
    drive_second_layer(*open());
    // Through the pipeline too: a plain document passes as it is, anything else fails as gzip.
    qubra::fuzz::drive(
        *qubra::open_schematic(qubra::fuzz::source_of(data, size), "MCSTRUCTURE").value());
    return 0;
}
