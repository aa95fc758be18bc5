/*
 * Finds the format an NBT document's root marks: scan_root reads the root compound entry by entry
 * in one byte order, marked_by checks each entry's kind and name against the marks of the formats
 * with that encoding, and unmarked values are skipped. find_marked_format picks the byte order
 * from the encoding.
 */
#include "detect/root_marks.hpp"

#include <algorithm>
#include <bit>

#include "nbt/nbt_input.hpp"
#include "nbt/nbt_reader.hpp"

namespace qubra {

namespace {

bool same_name(std::string_view a, std::string_view b, bool any_case) {
    if (!any_case) return a == b;
    // Folds ASCII capitals only; other bytes must match exactly, and names of different lengths
    // never match.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

std::optional<std::size_t> marked_by(std::string_view name, TagKind kind,
                                     std::span<const Format> formats, Encoding encoding) {
    // The first format in the given order wins when several share a mark.
    for (std::size_t i = 0; i < formats.size(); ++i) {
        if (formats[i].encoding != encoding) continue;
        for (const RootMark& mark : formats[i].marks) {
            if (mark.kind == kind && same_name(name, mark.name, mark.any_case)) return i;
        }
    }
    return std::nullopt;
}

// The root's entries one by one, each read past unless its name and kind mark a format.
template <std::endian Order>
std::optional<MarkedFormat> scan_root(std::unique_ptr<ByteSource> source,
                                      std::span<const Format> formats, Encoding encoding) {
    BasicNbtInput<Order> input(std::move(source));
    std::string name;
    // The root's own name is read and discarded; a root that is not a compound gives no mark.
    if (input.tag_kind() != TagKind::Compound || !input.string(name)) return std::nullopt;
    while (true) {
        const auto kind = input.tag_kind();
        // Reaching the compound's end without a mark, or any failed read, means no mark.
        if (!kind || *kind == TagKind::End || !input.string(name)) return std::nullopt;
        if (const auto index = marked_by(name, *kind, formats, encoding))
            return MarkedFormat{*index, name};
        if (!skip_nbt_value(input, *kind, 1)) return std::nullopt;
    }
}

}  // namespace

std::optional<MarkedFormat> find_marked_format(std::unique_ptr<ByteSource> source,
                                               std::span<const Format> formats, Encoding encoding) {
    switch (encoding) {
        case Encoding::BigEndianNbt:
            return scan_root<std::endian::big>(std::move(source), formats, encoding);
        case Encoding::LittleEndianNbt:
            return scan_root<std::endian::little>(std::move(source), formats, encoding);
        // Binary formats have no NBT root to scan.
        case Encoding::Binary:
            break;
    }
    return std::nullopt;
}

}  // namespace qubra
