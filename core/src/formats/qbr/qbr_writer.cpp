/*
 * Writes schematic contents as a gzipped QBR file. write_qbr checks the requested version, and
 * checks that each axis's maximum fits in 32 bits, before any bytes are written. The header always
 * declares the YZX axis order. define_states then writes one definition per distinct non-air state
 * text that the grid uses and returns each palette index's id. RecordWriter turns the grid's
 * values into single-block and run records, defining air only when a later block needs air before
 * it. The losses that qbr_losses finds come back with the file.
 */
#include "formats/qbr/qbr_writer.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "common/axis_order.hpp"
#include "common/state_text.hpp"
#include "common/utf8.hpp"
#include "common/var_int.hpp"
#include "formats/qbr/qbr_losses.hpp"
#include "io/gzip_compress.hpp"

namespace qubra {

namespace {

constexpr std::int64_t kMagic = 0x514252484452;  // "QBRHDR"
constexpr std::int64_t kVersion = 1;
constexpr std::uint32_t kDefine = 0;
// What grid indices of air states map to: 0 is never a palette id.
constexpr std::uint32_t kAirMark = 0;
// Run counts stay within int32, since the reader rejects counts that are negative as int32; longer
// runs are split.
constexpr std::uint32_t kLongestRun = std::numeric_limits<std::int32_t>::max();

std::unexpected<std::string> error(const std::string& message) {
    return std::unexpected("QBR: " + message);
}

// A signed VarInt: the two's complement bits of its 32.
void append_signed(std::vector<std::uint8_t>& out, std::int32_t value) {
    append_var_int(out, static_cast<std::uint32_t>(value));
}

void append_string(std::vector<std::uint8_t>& out, const std::string& text) {
    // The length prefix counts bytes.
    append_var_int(out, text.size());
    out.insert(out.end(), text.begin(), text.end());
}

// The box's maximum corner, which the header stores, must not wrap past the 32 bits.
std::expected<void, std::string> check_box(const Boundary& box) {
    const std::pair<std::int32_t, std::uint32_t> axes[] = {
        {box.min_x, box.d_x}, {box.min_y, box.d_y}, {box.min_z, box.d_z}};
    constexpr const char* kNames[] = {"x", "y", "z"};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const auto [minimum, size] = axes[axis];
        // A minimum of 2147483600 with size 100 reaches 2147483699 and is refused.
        const std::int64_t maximum = static_cast<std::int64_t>(minimum) + size - 1;
        if (maximum > std::numeric_limits<std::int32_t>::max()) {
            return error(std::string("the box reaches ") + kNames[axis] + " " +
                         std::to_string(maximum) + "; the format holds at most 2147483647");
        }
    }
    return {};
}

void append_header(std::vector<std::uint8_t>& out, const Boundary& box) {
    append_var_int(out, static_cast<std::uint64_t>(kMagic));
    append_var_int(out, kVersion);
    append_signed(out, box.min_x);
    append_signed(out, box.min_y);
    append_signed(out, box.min_z);
    // An empty axis has its maximum one below its minimum, as the reader takes it.
    append_signed(out, wrapping_add(box.min_x, static_cast<std::int32_t>(box.d_x - 1)));
    append_signed(out, wrapping_add(box.min_y, static_cast<std::int32_t>(box.d_y - 1)));
    append_signed(out, wrapping_add(box.min_z, static_cast<std::int32_t>(box.d_z - 1)));
    // Records that follow are read back in this walk order.
    out.push_back(static_cast<std::uint8_t>(AxisOrder::YZX));
}

// Defines each state the grid holds, equal states once, and gives every grid index its
// palette id: 2, 4, ... in definition order, kAirMark for air states.
std::expected<std::vector<std::uint32_t>, std::string> define_states(
    const SchematicContents& contents, std::vector<std::uint8_t>& out) {
    const std::vector<std::uint64_t> counts = index_counts(contents);
    std::vector<std::uint32_t> id_of(contents.palette.size(), kAirMark);
    std::unordered_map<std::string, std::uint32_t> id_of_text;
    for (std::size_t index = 0; index < contents.palette.size(); ++index) {
        const BlockState& state = *contents.palette[index];
        // Indices with no positions, and air states, get no definition and keep kAirMark.
        if (counts[index] == 0 || state.is_air()) continue;
        auto text = file_state_text(state);
        if (!text) return error(text.error());
        if (auto invalid = utf8_error(*text)) return error(*invalid);
        // The id a new text would get: after two distinct texts it is 6. Equal texts from
        // different indices share one id.
        const auto next = static_cast<std::uint32_t>(2 * (id_of_text.size() + 1));
        const auto [at, added] = id_of_text.try_emplace(*text, next);
        if (added) {
            append_var_int(out, kDefine);
            // Reference 0, which the reader does not use for code 0.
            append_var_int(out, 0);
            append_string(out, *text);
        }
        id_of[index] = at->second;
    }
    return id_of;
}

// Writes the walk as single blocks and runs of equal palette ids. Air, which only the
// positions before a later block need, is defined when first used.
class RecordWriter {
  public:
    RecordWriter(std::vector<std::uint8_t>& out, std::uint32_t next_id)
        : out_(out), next_id_(next_id) {}

    template <typename T>
    void write(const std::vector<T>& values, const std::vector<std::uint32_t>& id_of) {
        if (values.empty()) return;
        // Starting from the first value's id keeps the first iteration from flushing an empty run.
        std::uint32_t current = id_of[values.front()];
        std::uint64_t length = 0;
        for (const T index : values) {
            const std::uint32_t id = id_of[index];
            if (id != current) {
                flush(current, length);
                current = id;
                length = 0;
            }
            ++length;
        }
        // Positions after the last block get no records at all.
        if (current != kAirMark) flush(current, length);  // trailing air is left out
    }

  private:
    void flush(std::uint32_t id, std::uint64_t length) {
        if (id == kAirMark) id = air_id();
        // A length of 2147483653 gives one run of 2147483647 and then a run of 6. A remainder of 1
        // becomes a single block.
        for (; length > kLongestRun; length -= kLongestRun)
            run(id, kLongestRun);
        if (length == 1) {
            append_var_int(out_, id);
        } else {
            run(id, length);
        }
    }

    void run(std::uint32_t id, std::uint64_t length) {
        // Ids are even, so id + 1 is the odd code that marks a run.
        append_var_int(out_, id + 1);
        append_var_int(out_, length);
    }

    // Air is defined at its first use, just before the record that needs it. It takes next_id_,
    // which lies above every state id.
    std::uint32_t air_id() {
        if (air_id_ == kAirMark) {
            append_var_int(out_, kDefine);
            append_var_int(out_, 0);
            append_string(out_, "minecraft:air");
            air_id_ = next_id_;
        }
        return air_id_;
    }

    std::vector<std::uint8_t>& out_;
    std::uint32_t next_id_;
    std::uint32_t air_id_ = kAirMark;
};

std::uint32_t next_id(const std::vector<std::uint32_t>& id_of) {
    std::uint32_t highest = 0;
    for (const std::uint32_t id : id_of)
        highest = std::max(highest, id);
    // Ids {0, 2, 4} give 6, and all-air contents give 2.
    return highest + 2;
}

}  // namespace

WriteResult write_qbr(const SchematicContents& contents, const WriteOptions& options) {
    if (options.version && *options.version != kVersion)
        return error("version must be 1, not " + std::to_string(*options.version));
    if (auto box = check_box(contents.box); !box) return std::unexpected(box.error());
    std::vector<std::uint8_t> out;
    append_header(out, contents.box);
    const auto id_of = define_states(contents, out);
    if (!id_of) return std::unexpected(id_of.error());
    RecordWriter records(out, next_id(*id_of));
    // visit hands over the grid's index values, whatever their element type, for the template
    // write to take.
    contents.grid.visit([&](const auto& values) { records.write(values, *id_of); });
    auto compressed = gzip_compress(out, options.compress_level);
    if (!compressed) return error(compressed.error());
    return WrittenFile{std::move(*compressed), qbr_losses(contents)};
}

}  // namespace qubra
