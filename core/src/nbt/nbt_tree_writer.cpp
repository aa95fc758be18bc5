/*
 * Writes a document tree back as NBT through an NbtWriter, mirroring the reader.
 * TreeWriter::value() dispatches on each value's kind, writing scalars directly and recursing into
 * lists and compounds. list() writes one header with the element kind and count before the bare
 * items. compound() writes each entry's header and value, then the closing End. write_nbt_document
 * writes the root's kind and name first, then its value, and takes the bytes.
 */
#include "nbt/nbt_tree_writer.hpp"

#include <bit>

namespace qubra {

namespace {

class TreeWriter {
  public:
    using Result = std::expected<void, std::string>;

    explicit TreeWriter(NbtWriter& writer) : writer_(writer) {}

    Result value(const NbtValue& value) {
        switch (value.kind) {
            case TagKind::Byte:
                // Integers are held as int64 and narrowed to the tag's width; since the reader
                // sign-extends, a Byte read as -1 is written back as 0xFF.
                writer_.byte(static_cast<std::int8_t>(value.integer()));
                return {};
            case TagKind::Short:
                writer_.short_value(static_cast<std::int16_t>(value.integer()));
                return {};
            case TagKind::Int:
                writer_.int_value(static_cast<std::int32_t>(value.integer()));
                return {};
            case TagKind::Long:
                writer_.long_value(value.integer());
                return {};
            case TagKind::Float:
                // Float values are held as double in the tree and narrowed back to the tag's 32
                // bits here.
                writer_.float_value(static_cast<float>(std::get<double>(value.value)));
                return {};
            case TagKind::Double:
                writer_.double_value(std::get<double>(value.value));
                return {};
            case TagKind::String:
                return writer_.string(std::get<std::string>(value.value));
            case TagKind::ByteArray:
                // The bytes are handed over as they are; with one-byte elements the byte order has
                // no effect.
                return writer_.raw_array(value.kind, std::as_bytes(std::span(value.bytes())),
                                         std::endian::native);
            case TagKind::IntArray:
                return writer_.int_array(std::get<std::vector<std::int32_t>>(value.value));
            case TagKind::LongArray:
                return writer_.long_array(std::get<std::vector<std::int64_t>>(value.value));
            case TagKind::List:
                return list(std::get<NbtList>(value.value));
            case TagKind::Compound:
                return compound(value.compound());
            case TagKind::End:
                break;
        }
        // End has no payload, and this line is reached only through the break.
        return std::unexpected(std::string("NBT: an End tag has no value to write"));
    }

    Result entries(const NbtCompound& compound) {
        for (std::size_t i = 0; i < compound.names.size(); ++i) {
            if (auto header = writer_.entry(compound.values[i].kind, compound.names[i]); !header)
                return header;
            if (auto written = value(compound.values[i]); !written) return written;
        }
        return {};
    }

  private:
    Result list(const NbtList& list) {
        // The header carries the element kind and count, so the items that follow are written
        // without headers of their own.
        if (auto header = writer_.list(list.element_kind, list.items.size()); !header)
            return header;
        for (const NbtValue& item : list.items) {
            if (auto written = value(item); !written) return written;
        }
        return {};
    }

    Result compound(const NbtCompound& compound) {
        if (auto written = entries(compound); !written) return written;
        // entries() stops before this End tag, so write_nbt_entries can leave a compound open for
        // its caller.
        writer_.end_compound();
        return {};
    }

    NbtWriter& writer_;
};

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> write_nbt_document(
    const NbtDocument& document, std::endian order) {
    NbtWriter writer(order);
    if (auto root = writer.root(document.root.kind, document.root_name); !root)
        return std::unexpected(root.error());
    if (auto root = TreeWriter(writer).value(document.root); !root)
        return std::unexpected(root.error());
    return writer.take();
}

std::expected<void, std::string> write_nbt_value(NbtWriter& writer, const NbtValue& value) {
    return TreeWriter(writer).value(value);
}

std::expected<void, std::string> write_nbt_entries(NbtWriter& writer, const NbtCompound& compound) {
    return TreeWriter(writer).entries(compound);
}

}  // namespace qubra
