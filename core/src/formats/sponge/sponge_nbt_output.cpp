/*
 * Wraps an NbtWriter so each entry method writes its tag header through header(), which does
 * nothing once failure_ holds a message, then writes the value. keep() stores only the first
 * failed result, so later failures never replace it. Value writes that return no result (short,
 * int, long, double, end_compound) are only skipped after a failure, not checked. take() hands
 * back that first failure or the written bytes.
 */
#include "formats/sponge/sponge_nbt_output.hpp"

#include "nbt/nbt_tree_writer.hpp"

namespace qubra {

void SpongeNbtOutput::header(TagKind kind, std::string_view name) {
    if (!failure_) keep(writer_.entry(kind, name));
}

// The list header is an entry header of kind List followed by the element kind and length; the
// caller then writes exactly `length` elements.
void SpongeNbtOutput::begin_list(std::string_view name, TagKind element_kind, std::size_t length) {
    header(TagKind::List, name);
    if (!failure_) keep(writer_.list(element_kind, length));
}

void SpongeNbtOutput::short_entry(std::string_view name, std::int16_t value) {
    header(TagKind::Short, name);
    if (!failure_) writer_.short_value(value);
}

void SpongeNbtOutput::int_entry(std::string_view name, std::int32_t value) {
    header(TagKind::Int, name);
    if (!failure_) writer_.int_value(value);
}

void SpongeNbtOutput::long_entry(std::string_view name, std::int64_t value) {
    header(TagKind::Long, name);
    if (!failure_) writer_.long_value(value);
}

void SpongeNbtOutput::string_entry(std::string_view name, std::string_view value) {
    header(TagKind::String, name);
    if (!failure_) keep(writer_.string(value));
}

void SpongeNbtOutput::int_array_entry(std::string_view name, std::span<const std::int32_t> values) {
    header(TagKind::IntArray, name);
    if (!failure_) keep(writer_.int_array(values));
}

void SpongeNbtOutput::double_list_entry(std::string_view name,
                                        const std::array<double, 3>& values) {
    begin_list(name, TagKind::Double, values.size());
    // A failed header leaves no doubles after it, so a list is never given elements it has no
    // header for.
    if (failure_) return;
    for (const double value : values)
        writer_.double_value(value);
}

void SpongeNbtOutput::value_entry(std::string_view name, const NbtValue& value) {
    header(value.kind, name);
    if (!failure_) keep(write_nbt_value(writer_, value));
}

void SpongeNbtOutput::entries(const NbtCompound& compound) {
    if (!failure_) keep(write_nbt_entries(writer_, compound));
}

// Each of the three steps skips itself after a failure, so a failed begin writes neither entries
// nor End.
void SpongeNbtOutput::compound_entry(std::string_view name, const NbtCompound& compound) {
    begin_compound(name);
    entries(compound);
    end_compound();
}

std::span<std::uint8_t> SpongeNbtOutput::byte_array_entry(std::string_view name,
                                                          std::size_t count) {
    header(TagKind::ByteArray, name);
    if (failure_) return {};
    auto space = writer_.byte_array_space(count);
    // failure_ is known empty here after the check above, so the reservation's error is stored
    // directly; the caller gets an empty span to write into.
    if (!space) {
        failure_ = space.error();
        return {};
    }
    return *space;
}

void SpongeNbtOutput::byte_array_header(std::string_view name, std::size_t count) {
    header(TagKind::ByteArray, name);
    if (!failure_) keep(writer_.byte_array_length(count));
}

std::expected<std::vector<std::uint8_t>, std::string> SpongeNbtOutput::take() {
    // A failure wins over whatever bytes were written before it.
    if (failure_) return std::unexpected(*failure_);
    return writer_.take();
}

}  // namespace qubra
