#include "nbt/nbt_tree_writer.hpp"

#include <algorithm>

namespace qubra {

namespace {

using Result = std::expected<void, std::string>;

Result write_list(NbtWriter& writer, const NbtList& list) {
    if (auto header = writer.list(list.element_kind, list.items.size()); !header) return header;
    for (const NbtValue& item : list.items) {
        if (auto written = write_nbt_value(writer, item); !written) return written;
    }
    return {};
}

}  // namespace

Result write_nbt_value(NbtWriter& writer, const NbtValue& value) {
    switch (value.kind) {
        case TagKind::Byte:
            writer.byte(static_cast<std::int8_t>(value.integer()));
            return {};
        case TagKind::Short:
            writer.short_value(static_cast<std::int16_t>(value.integer()));
            return {};
        case TagKind::Int:
            writer.int_value(static_cast<std::int32_t>(value.integer()));
            return {};
        case TagKind::Long:
            writer.long_value(value.integer());
            return {};
        case TagKind::Float:
            writer.float_value(static_cast<float>(std::get<double>(value.value)));
            return {};
        case TagKind::Double:
            writer.double_value(std::get<double>(value.value));
            return {};
        case TagKind::String:
            return writer.string(std::get<std::string>(value.value));
        case TagKind::ByteArray:
            return writer.raw_array(value.kind, std::as_bytes(std::span(value.bytes())),
                                    std::endian::native);
        case TagKind::IntArray:
            return writer.int_array(std::get<std::vector<std::int32_t>>(value.value));
        case TagKind::LongArray:
            return writer.long_array(std::get<std::vector<std::int64_t>>(value.value));
        case TagKind::List:
            return write_list(writer, std::get<NbtList>(value.value));
        case TagKind::Compound:
            if (auto entries = write_nbt_entries(writer, value.compound()); !entries)
                return entries;
            writer.end_compound();
            return {};
        case TagKind::End:
            break;
    }
    return std::unexpected(std::string("NBT: an End tag has no value to write"));
}

Result write_nbt_entries(NbtWriter& writer, const NbtCompound& compound,
                         std::span<const std::string_view> left_out) {
    for (std::size_t i = 0; i < compound.names.size(); ++i) {
        if (std::ranges::find(left_out, compound.names[i]) != left_out.end()) continue;
        if (auto header = writer.entry(compound.values[i].kind, compound.names[i]); !header)
            return header;
        if (auto written = write_nbt_value(writer, compound.values[i]); !written) return written;
    }
    return {};
}

std::expected<std::vector<std::uint8_t>, std::string> write_nbt_document(
    const NbtDocument& document, std::endian order) {
    NbtWriter writer(order);
    if (auto root = writer.root(document.root.kind, document.root_name); !root)
        return std::unexpected(root.error());
    if (auto root = write_nbt_value(writer, document.root); !root)
        return std::unexpected(root.error());
    return writer.take();
}

}  // namespace qubra
