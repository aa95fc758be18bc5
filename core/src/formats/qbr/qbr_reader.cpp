/*
 * Decodes a QBR stream into blocks, either batch by batch or as whole arrays. The header is read
 * once, on the first call that needs it, and fixes the box and the axis order. After it, next_run
 * consumes definition records (codes 0 and 1), which grow palette_ and entry_is_air_ together,
 * until a single block (even code) or a run (odd code and a count) is selected. That leaves
 * current_id_, current_is_air_ and run_remaining_ set. read_into and decode_arrays then spend
 * run_remaining_ and advance position_index_, the shared place in the box's walk order, which
 * carries over between calls. Air runs use up positions without producing blocks.
 */
#include "formats/qbr/qbr_reader.hpp"

#include <algorithm>
#include <cstdio>
#include <span>

#include "common/boundary_iterator.hpp"
#include "common/utf8.hpp"
#include "common/var_int.hpp"
#include "decoded/block_arrays.hpp"

namespace qubra {

namespace {

constexpr std::int64_t kMagic = 0x514252484452;  // "QBRHDR"
constexpr std::int32_t kVersion = 1;

std::string upper_hex(std::uint64_t value) {
    char text[17];
    // Seventeen chars hold the sixteen hex digits of a 64-bit value plus the terminator.
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
    return text;
}

std::unexpected<std::string> error(std::string message) {
    return std::unexpected(std::move(message));
}

}  // namespace

QBRSchematicInputStream::QBRSchematicInputStream(std::unique_ptr<ByteSource> source)
    : FormatReader(kFormatKey), source_(std::move(source)) {}

std::expected<std::uint8_t, std::string> QBRSchematicInputStream::read_u8() {
    auto byte = source_.read_u8();
    if (!byte) return error(std::move(byte.error()));
    return *byte;
}

// The value is decoded as unsigned 32 bits and then cast, so a corner of -1 arrives as the
// encoding of 0xFFFFFFFF and comes out as -1 again.
std::expected<std::int32_t, std::string> QBRSchematicInputStream::read_var_int() {
    const auto value =
        decode_var_int<std::uint32_t>([&] { return read_u8(); }, "QBR: VarInt too big");
    if (!value) return error(value.error());
    return static_cast<std::int32_t>(*value);
}

std::expected<std::int64_t, std::string> QBRSchematicInputStream::read_var_long() {
    const auto value =
        decode_var_int<std::uint64_t>([&] { return read_u8(); }, "QBR: VarLong too big");
    if (!value) return error(value.error());
    return static_cast<std::int64_t>(*value);
}

// The length prefix counts bytes, not characters, and the read fails unless the bytes form valid
// UTF-8.
std::expected<std::string, std::string> QBRSchematicInputStream::read_string() {
    const auto length = read_var_int();
    if (!length) return error(length.error());
    if (*length < 0) return error("Negative string length");
    std::string text;
    if (auto read = source_.read_exact_into(static_cast<std::size_t>(*length), text); !read) {
        return error(read.error());
    }
    if (auto invalid = utf8_error(text)) return error(std::move(*invalid));
    return text;
}

std::expected<AxisOrder, std::string> QBRSchematicInputStream::read_axis_order() {
    const auto byte = source_.read_u8();
    if (!byte) return error(byte.error());
    const auto order = axis_order_from_byte(*byte);
    if (!order) return error("QBR: Invalid AxisOrder " + std::to_string(*byte));
    return *order;
}

std::expected<void, std::string> QBRSchematicInputStream::read_header() {
    const auto magic = read_var_long();
    if (!magic) return error(magic.error());
    if (*magic != kMagic) {
        return error("QBR: Invalid magic number. Expected 0x" + upper_hex(kMagic) + ", got 0x" +
                     upper_hex(static_cast<std::uint64_t>(*magic)));
    }
    const auto version = read_var_int();
    if (!version) return error(version.error());
    if (*version != kVersion) {
        return error("QBR: Unsupported version. Expected 1, got " + std::to_string(*version));
    }
    // Corners come as minimum x, y, z and then maximum x, y, z, so corners[axis + 3] is the
    // maximum of that axis.
    std::int32_t corners[6];
    for (std::int32_t& corner : corners) {
        const auto value = read_var_int();
        if (!value) return error(value.error());
        corner = *value;
    }
    const auto order = read_axis_order();
    if (!order) return error(order.error());
    // A maximum one below the minimum is an empty axis; anything lower would wrap into a
    // size of 2^31 or more, whose positions the box could not be told to contain.
    constexpr const char* kAxes[3] = {"x", "y", "z"};
    for (int axis = 0; axis < 3; ++axis) {
        // Compared in 64 bits so that minimum - 1 cannot overflow when the minimum is the lowest
        // int32.
        if (static_cast<std::int64_t>(corners[axis + 3]) <
            static_cast<std::int64_t>(corners[axis]) - 1) {
            return error(std::string("QBR: Invalid boundary: maximum ") + kAxes[axis] + " " +
                         std::to_string(corners[axis + 3]) + " is below minimum " +
                         std::to_string(corners[axis]));
        }
    }
    // Unsigned arithmetic lets a maximum one below the minimum wrap to size 0: minimum 5 and
    // maximum 4 give 0, while minimum 0 and maximum 9 give 10.
    const auto size = [&](int axis) {
        return static_cast<std::uint32_t>(corners[axis + 3]) -
               static_cast<std::uint32_t>(corners[axis]) + 1U;
    };
    stored_boundary_ = Boundary(corners[0], corners[1], corners[2], size(0), size(1), size(2));
    axis_order_ = *order;
    // Set only after every check has passed.
    header_read_ = true;
    return {};
}

std::expected<void, std::string> QBRSchematicInputStream::ensure_header() {
    if (header_read_) return {};
    return read_header();
}

std::expected<std::optional<std::int32_t>, std::string> QBRSchematicInputStream::read_code() {
    // The input ending, at a record boundary or inside a code, ends the stream: that end is
    // the error without a text.
    using Byte = std::expected<std::uint8_t, std::optional<std::string>>;
    const auto next = [&]() -> Byte {
        auto byte = source_.next_byte();
        if (!byte) return std::unexpected(std::move(byte.error()));
        if (!*byte) return std::unexpected(std::nullopt);
        return **byte;
    };
    auto code = decode_var_int<std::uint32_t>(next, "QBR: VarInt too big");
    if (code) return static_cast<std::int32_t>(*code);
    // A missing error text means the input ended, so the caller gets no code rather than an error.
    if (!code.error()) return std::nullopt;
    return error(std::move(*code.error()));
}

// Code 0 parses a full state text. Code 1 applies the text as a difference to the entry whose id
// is the reference. Either way the new entry's id is 2 times the palette size after the push, so
// the third definition gets id 6.
std::expected<void, std::string> QBRSchematicInputStream::define_state(std::int32_t code) {
    const auto reference = read_var_int();  // the base id for differences; unused otherwise
    if (!reference) return error(reference.error());
    const auto text = read_string();
    if (!text) return error(text.error());
    std::expected<BlockStateRef, std::string> state;
    if (code == 0) {
        state = BlockState::from_string(*text);
        if (!state) return error("QBR: Parse error: " + state.error());
    } else {
        const BlockStateRef* base = palette_entry(*reference);
        if (base == nullptr) return error("QBR: Missing Ref ID " + std::to_string(*reference));
        state = BlockState::update(**base, *text);
        if (!state) return error("QBR: Diff error: " + state.error());
    }
    // Both vectors grow together, so index i describes the same entry in each.
    entry_is_air_.push_back((*state)->is_air() ? 1 : 0);
    palette_.push_back(std::move(*state));
    return {};
}

const BlockStateRef* QBRSchematicInputStream::palette_entry(std::int32_t id) const {
    // Only even ids from 2 up are entries: id 2 is index 0 and id 6 is index 2. Id 0, odd ids and
    // ids past the palette give null.
    if (id < 2 || id % 2 != 0) return nullptr;
    const auto index = static_cast<std::size_t>(id / 2 - 1);
    return index < palette_.size() ? &palette_[index] : nullptr;
}

std::expected<bool, std::string> QBRSchematicInputStream::next_run() {
    // The loop also goes on after a run of count 0, which selects an entry but gives no positions.
    while (run_remaining_ < 1) {
        const auto code = read_code();
        if (!code) return error(code.error());
        if (!*code) return false;
        if (**code == 0 || **code == 1) {
            if (auto defined = define_state(**code); !defined) return error(defined.error());
            continue;
        }
        // An odd code is an id plus 1 followed by a count, and an even code is one block of that
        // id. Code 5 means id 4 (the second entry) with a count; code 4 is one block of the second
        // entry.
        const bool is_run = (**code & 1) != 0;
        const std::int32_t id =
            is_run ? static_cast<std::int32_t>(static_cast<std::uint32_t>(**code) - 1U) : **code;
        std::int32_t length = 1;
        if (is_run) {
            const auto count = read_var_int();
            if (!count) return error(count.error());
            if (*count < 0) return error("QBR: Negative run length " + std::to_string(*count));
            length = *count;
        }
        const BlockStateRef* entry = palette_entry(id);
        if (entry == nullptr) return error("QBR: Unknown Palette ID " + std::to_string(id));
        current_id_ = id / 2;  // the entry's place in the palette, counted from 1
        current_is_air_ = (*entry)->is_air();
        run_remaining_ = length;
    }
    return true;
}

// Hands blocks out with their shared states.
class QBRSchematicInputStream::StateSink {
  public:
    StateSink(const std::vector<BlockStateRef>& palette, Batch& batch)
        : palette_(palette), batch_(batch) {}
    // The palette does not grow while a run is emitted, so the reference stays valid.
    void start_run(std::int32_t entry) { state_ = &palette_[static_cast<std::size_t>(entry) - 1]; }
    void push(const BlockPosition& position) { batch_.push_back(Block{position, *state_}); }

  private:
    const std::vector<BlockStateRef>& palette_;
    Batch& batch_;
    const BlockStateRef* state_ = nullptr;
};

// Hands blocks out with their states' numbers.
class QBRSchematicInputStream::NumberSink {
  public:
    NumberSink(const std::vector<BlockStateRef>& palette, PaletteNumbering& numbering,
               CodedBatch& batch)
        : palette_(palette), numbering_(numbering), batch_(batch) {}
    // PaletteNumbering gets a lookup from entry to state together with the batch, and the number
    // it returns is used for every position of the run.
    void start_run(std::int32_t entry) {
        // Runs only select entries that exist and are not air.
        number_ = numbering_.number_of(
            entry,
            [this](std::int32_t wanted) { return &palette_[static_cast<std::size_t>(wanted) - 1]; },
            batch_);
    }
    void push(const BlockPosition& position) { batch_.blocks.push_back({position, number_}); }

  private:
    const std::vector<BlockStateRef>& palette_;
    PaletteNumbering& numbering_;
    CodedBatch& batch_;
    std::uint32_t number_ = 0;
};

// While a walk exists, it continues from where the last non-air emit in this call stopped. After
// air resets it, a new walk is made, its first position is fetched by index with nth, and the rest
// come from visit_next.
template <typename Sink>
std::expected<void, std::string> QBRSchematicInputStream::emit(
    Sink& sink, std::size_t count, std::size_t& appended,
    std::optional<BoundaryIterator>& positions) {
    if (current_is_air_) {
        positions.reset();  // the walk falls behind; the next piece starts a new one
        // Air yields nothing, so consuming its positions needs no walk.
        const std::uint64_t left =
            stored_boundary_->volume() - std::min(position_index_, stored_boundary_->volume());
        // Positions past the volume are counted out before failing. With volume 100, index 90 and
        // an air run of 20, left is 10, the index becomes 100 and the call fails.
        if (count > left) {
            position_index_ += left;
            return error("QBR: Iterator exhausted");
        }
        position_index_ += count;
        return {};
    }
    std::size_t left = count;
    if (!positions) {
        positions.emplace(*stored_boundary_, axis_order_);
        if (position_index_ != 0 && left > 0) {
            const auto position = positions->nth(position_index_);
            if (!position) return error("QBR: Iterator exhausted");
            sink.push(*position);
            ++appended;
            ++position_index_;
            --left;
        }
    }
    const std::uint64_t visited =
        positions->visit_next(left, [&](const BlockPosition& position) { sink.push(position); });
    appended += visited;
    position_index_ += visited;
    // Fewer visits than asked means the box ran out; appended and position_index_ already include
    // the positions that were visited.
    if (visited < left) return error("QBR: Iterator exhausted");
    return {};
}

ReadOutcome QBRSchematicInputStream::read_blocks(Batch& batch, std::size_t n) {
    StateSink sink(palette_, batch);
    return read_into(sink, n);
}

ReadOutcome QBRSchematicInputStream::read_coded_blocks(CodedBatch& batch, std::size_t n) {
    NumberSink sink(palette_, numbering_, batch);
    return read_into(sink, n);
}

template <typename Sink>
ReadOutcome QBRSchematicInputStream::read_into(Sink& sink, std::size_t n) {
    if (auto header = ensure_header(); !header) return ReadOutcome::error(header.error());
    // The header is checked even for n == 0, so header errors surface on any call.
    if (n == 0) return ReadOutcome::count(0);
    std::size_t appended = 0;
    std::optional<BoundaryIterator> positions;
    while (appended < n) {
        const auto more = next_run();
        if (!more) return ReadOutcome::error(more.error());
        // End is reported only when the input ends before this call appended anything; otherwise
        // the blocks appended so far are returned.
        if (!*more) return appended == 0 ? ReadOutcome::end() : ReadOutcome::count(appended);
        // An air run adds no blocks, so it is consumed whole instead of n positions at a time.
        const auto room = static_cast<std::int64_t>(std::min<std::size_t>(n - appended, INT64_MAX));
        const auto take = static_cast<std::size_t>(
            current_is_air_ ? run_remaining_ : std::min(run_remaining_, room));
        if (!current_is_air_) sink.start_run(current_id_);
        if (auto emitted = emit(sink, take, appended, positions); !emitted)
            return ReadOutcome::error(emitted.error());
        run_remaining_ -= static_cast<std::int64_t>(take);
    }
    return ReadOutcome::count(appended);
}

// Most records lie whole in the bytes already read: single blocks and runs of known entries
// are taken from there in one loop, without a call per byte. Anything else (a definition, a
// record cut by the buffer's end, a fault) stops it and is left to next_run, which words the
// errors.
void QBRSchematicInputStream::take_buffered_runs(DecodedBlocksBuilder& builder,
                                                 std::vector<std::uint64_t>& counts) {
    const std::uint64_t volume = stored_boundary_->volume();
    const std::span<const std::uint8_t> bytes = source_.buffered();
    const std::uint8_t* taken = bytes.data();
    const std::uint8_t* const end = taken + bytes.size();
    std::uint64_t position = position_index_;
    const std::size_t entries = palette_.size();
    // Entries count from 1, so counts has one more slot than the palette and slot 0 stays unused.
    counts.resize(entries + 1, 0);
    // Codes and counts of one or two bytes are the common case and read inline.
    const auto var_int = [end](const std::uint8_t*& at) -> std::optional<std::uint32_t> {
        // One byte below 0x80 is a whole VarInt.
        if (at != end && *at < 0x80) return *at++;
        if (end - at >= 2 && at[1] < 0x80) {
            // Two bytes when the second ends the value: bytes 0x96 0x01 give 22 + (1 << 7) = 150.
            const std::uint32_t value = (at[0] & 0x7FU) | static_cast<std::uint32_t>(at[1]) << 7;
            at += 2;
            return value;
        }
        const auto value = decode_var_int<std::uint32_t>(at, end);
        if (!value) return std::nullopt;
        return *value;
    };
    while (true) {
        const std::uint8_t* next = taken;
        const auto code = var_int(next);
        // Definitions (codes 0 and 1) and codes that cannot be decoded from the buffer stop the
        // loop, and their bytes are left for next_run.
        if (!code || *code < 2) break;
        std::uint32_t id = *code;
        std::uint64_t length = 1;
        if ((*code & 1) != 0) {
            id = *code - 1;
            const auto count = var_int(next);
            // Counts that are negative as int32 stop the loop, so that next_run reports them as it
            // does elsewhere.
            if (!count || static_cast<std::int32_t>(*count) < 0) break;
            length = *count;
        }
        const std::size_t entry = id / 2;  // counted from 1
        // Entry 0 cannot occur, because codes of 2 or more give ids of 2 or more. An entry beyond
        // the palette stops the loop so that next_run reports the unknown id.
        if (entry > entries) break;
        // A run that would pass the end of the box stops the loop, and next_run then raises the
        // exhaustion error.
        if (length > volume - std::min(position, volume)) break;
        if (!entry_is_air_[entry - 1]) {
            builder.add_run(position, length, static_cast<std::int32_t>(entry));
            counts[entry] += length;
        }
        position += length;
        // taken advances only after a whole record is accepted, so a record cut by the buffer's
        // end stays unread.
        taken = next;
    }
    // Only the accepted records' bytes are consumed from the buffer; the rest stay for next_run.
    source_.take_buffered(static_cast<std::size_t>(taken - bytes.data()));
    position_index_ = position;
}

// Runs fill the arrays' storage whole, without making a block per position, and are counted
// by entry on the way, so that the export need not count the positions again.
std::expected<BlockArrays, std::string> QBRSchematicInputStream::decode_arrays() {
    if (auto header = ensure_header(); !header) return std::unexpected(header.error());
    const std::uint64_t volume = stored_boundary_->volume();
    DecodedBlocksBuilder builder(volume);
    std::vector<std::uint64_t> counts;  // by entry, counted from 1
    while (true) {
        // Each pass first takes what the buffer holds, then lets next_run read one record byte by
        // byte; a run found that way is consumed whole.
        if (run_remaining_ < 1) take_buffered_runs(builder, counts);
        const auto more = next_run();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        const auto count = static_cast<std::uint64_t>(run_remaining_);
        run_remaining_ = 0;
        const std::uint64_t left = volume - std::min(position_index_, volume);
        if (count > left) return error("QBR: Iterator exhausted");
        if (!current_is_air_) {
            builder.add_run(position_index_, count, current_id_);
            // counts may be shorter than the palette when next_run read definitions after the last
            // buffered pass, so it grows before it is indexed.
            counts.resize(palette_.size() + 1, 0);
            counts[static_cast<std::size_t>(current_id_)] += count;
        }
        position_index_ += count;
    }
    PaletteLookup::Palette palette;
    // Keys count from 1, matching the entry numbers given to add_run.
    for (std::size_t i = 0; i < palette_.size(); ++i)
        palette.emplace(static_cast<std::int32_t>(i + 1), palette_[i]);
    DecodedBlocks blocks = std::move(builder).finish(*stored_boundary_, axis_order_,
                                                     PaletteLookup(std::move(palette)));
    std::vector<DecodedBlocks::Count> counted;
    // Only entries with positions are reported, and slot 0 is skipped.
    for (std::size_t entry = 1; entry < counts.size(); ++entry) {
        if (counts[entry] != 0)
            counted.emplace_back(static_cast<std::int32_t>(entry), counts[entry]);
    }
    blocks.set_counts(std::move(counted));
    return blocks.take_arrays();
}

BoundaryResult QBRSchematicInputStream::read_boundary() {
    // Asking for the boundary reads the header if it is still unread.
    if (auto header = ensure_header(); !header) return std::unexpected(header.error());
    return stored_boundary_;
}

}  // namespace qubra
