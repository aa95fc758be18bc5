// Reads any input, writes what it holds in every format that has a writer, reads that back
// and requires the same blocks, placed the same relative to the box, in a box of the same size.
#include <set>
#include <tuple>

#include "drive.hpp"
#include "formats/format_table.hpp"
#include "formats/schematic_contents.hpp"

namespace {

using namespace qubra;

// A grid of every position is gathered; larger boxes would take the fuzzer's memory limit for
// a fault.
constexpr std::uint64_t kLargestBox = 1 << 20;

// Gzip-compressed input goes through open_schematic as a file would; anything else straight
// to detection, so that the fuzzer's changes reach the formats instead of the deflate stream.
std::unique_ptr<SchematicInputStream> open_input(const std::uint8_t* data, std::size_t size) {
    if (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) {
        auto stream = open_schematic(fuzz::source_of(data, size), "AUTO");
        return stream ? std::move(*stream) : nullptr;
    }
    return new_detecting_stream(fuzz::source_of(data, size));
}

using Solid = std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::string>>;

Solid solid_blocks(const SchematicContents& contents) {
    Solid blocks;
    const Boundary& box = contents.box;
    contents.grid.visit([&](const auto& values) {
        std::uint64_t at = 0;
        for (std::int64_t y = 0; y < box.d_y; ++y) {
            for (std::int64_t z = 0; z < box.d_z; ++z) {
                for (std::int64_t x = 0; x < box.d_x; ++x) {
                    const BlockState& state = *contents.palette[values[at++]];
                    if (!state.is_air()) blocks.emplace(x, y, z, state_text(state));
                }
            }
        }
    });
    return blocks;
}

bool same_size(const Boundary& a, const Boundary& b) {
    return a.d_x == b.d_x && a.d_y == b.d_y && a.d_z == b.d_z;
}

void round_trip(const SchematicContents& contents, const Solid& blocks, const Format& format,
                const WriteOptions& options) {
    // A format without a writer yet, or a writer's refusal of what its format cannot hold,
    // ends the trip.
    const auto file = write_schematic(contents, format.key, options);
    if (!file) return;
    auto stream = open_schematic(std::make_unique<BytesSource>(file->bytes), format.key);
    fuzz::require(stream.has_value());
    const auto read = gather_contents(**stream);
    fuzz::require(read.has_value());
    fuzz::require(same_size(read->box, contents.box));
    fuzz::require(solid_blocks(*read) == blocks);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto stream = open_input(data, size);
    if (!stream) return 0;
    const auto box = stream->boundary();
    if (!box || !*box || (*box)->volume() > kLargestBox) return 0;
    const auto contents = gather_contents(*stream);
    if (!contents) return 0;
    const Solid blocks = solid_blocks(*contents);
    WriteOptions older;  // Sponge's version 2; formats without one refuse it
    older.version = 2;
    for (const Format& format : formats()) {
        if (format.write == nullptr) continue;
        round_trip(*contents, blocks, format, {});
        round_trip(*contents, blocks, format, older);
    }
    return 0;
}
