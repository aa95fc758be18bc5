#include "detect/root_marks.hpp"

#include <algorithm>

#include "nbt/nbt_event_parser.hpp"

namespace qubra {

namespace {

bool same_name(std::string_view a, std::string_view b, bool any_case) {
    if (!any_case) return a == b;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

TagKind entry_kind(const NbtEvent& event) {
    switch (event.kind) {
        case NbtEventKind::CompoundStart:
            return TagKind::Compound;
        case NbtEventKind::ListStart:
            return TagKind::List;
        default:
            return event.tag;
    }
}

std::optional<std::size_t> marked_by(const NbtEvent& event, std::span<const Format> formats) {
    const TagKind kind = entry_kind(event);
    for (std::size_t i = 0; i < formats.size(); ++i) {
        for (const RootMark& mark : formats[i].marks) {
            if (mark.kind == kind && same_name(event.name, mark.name, mark.any_case)) return i;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<MarkedFormat> find_marked_format(std::unique_ptr<ByteSource> source,
                                               std::span<const Format> formats) {
    NbtEventParser parser(std::move(source));
    NbtEvent event;
    if (!parser.next(event) || event.kind != NbtEventKind::CompoundStart) return std::nullopt;
    // Depth 1 holds the root's entries; whatever lies deeper is read past.
    std::size_t depth = 1;
    while (parser.next(event)) {
        const bool opens =
            event.kind == NbtEventKind::CompoundStart || event.kind == NbtEventKind::ListStart;
        const bool closes =
            event.kind == NbtEventKind::CompoundEnd || event.kind == NbtEventKind::ListEnd;
        if (depth == 1 && closes) return std::nullopt;
        if (depth == 1) {
            if (const auto index = marked_by(event, formats))
                return MarkedFormat{*index, event.name};
        }
        if (opens) ++depth;
        if (closes) --depth;
    }
    return std::nullopt;
}

}  // namespace qubra
