/*
 * Appends QBR test input to one growing byte vector through chained calls. Numbers go out as
 * base-128 variable-length bytes and strings as a VarInt length followed by their raw bytes. The
 * header, palette definitions and block entries are built from these pieces in whatever order the
 * test calls them.
 */
#include "support/qbr_writer.hpp"

#include "support/var_int.hpp"

namespace qubra::testing {

QbrWriter& QbrWriter::var_int(std::int32_t value) {
    append_var_bits(bytes_, static_cast<std::uint32_t>(value));
    return *this;
}

QbrWriter& QbrWriter::var_long(std::int64_t value) {
    append_var_bits(bytes_, static_cast<std::uint64_t>(value));
    return *this;
}

QbrWriter& QbrWriter::byte(std::uint8_t value) {
    bytes_.push_back(value);
    return *this;
}

QbrWriter& QbrWriter::string(std::string_view text) {
    // The length counts bytes of the view, not characters, and is written before the text itself.
    var_int(static_cast<std::int32_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
}

QbrWriter& QbrWriter::raw(std::initializer_list<std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes);
    return *this;
}

QbrWriter& QbrWriter::header(std::int32_t min_x, std::int32_t min_y, std::int32_t min_z,
                             std::int32_t max_x, std::int32_t max_y, std::int32_t max_z,
                             std::uint8_t axis_order) {
    var_long(kQbrMagic).var_int(1);
    var_int(min_x).var_int(min_y).var_int(min_z).var_int(max_x).var_int(max_y).var_int(max_z);
    return byte(axis_order);
}

QbrWriter& QbrWriter::define(std::string_view state) {
    // Two zero VarInts precede the state text; define_diff writes 1 and the base id instead.
    return var_int(0).var_int(0).string(state);
}

QbrWriter& QbrWriter::define_diff(std::int32_t base_id, std::string_view diff) {
    return var_int(1).var_int(base_id).string(diff);
}

QbrWriter& QbrWriter::single(std::int32_t id) {
    return var_int(id);
}

QbrWriter& QbrWriter::run(std::int32_t id, std::int32_t count) {
    // A run writes its id one higher than single does, so a run of id 2 starts with VarInt 3 and
    // is followed by its count.
    return var_int(id + 1).var_int(count);
}

}  // namespace qubra::testing
