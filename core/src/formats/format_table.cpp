/*
 * Holds the fixed table of formats and the entry points built on it: lookup by key or by file
 * suffix, writing contents in a named format, and building the decompressing pipeline and reader
 * for a key. open_schematic either hands the compressed source to detection over the whole table,
 * or builds one format's pipeline and opens its reader. write_schematic checks the key, the
 * writer, the editions and the contents, in that order, before calling the writer. The table's
 * order is the order detection tries formats in.
 */
#include "formats/format_table.hpp"

#include <array>

#include "detect/detecting_stream.hpp"
#include "formats/litematica/litematica_reader.hpp"
#include "formats/litematica/litematica_writer.hpp"
#include "formats/mcedit/mcedit_reader.hpp"
#include "formats/mcstructure/mcstructure_reader.hpp"
#include "formats/mcstructure/mcstructure_writer.hpp"
#include "formats/qbr/qbr_reader.hpp"
#include "formats/qbr/qbr_writer.hpp"
#include "formats/sponge/sponge_reader.hpp"
#include "formats/sponge/sponge_writer.hpp"
#include "formats/structure/structure_reader.hpp"
#include "formats/structure/structure_writer.hpp"
#include "io/buffered_source.hpp"
#include "io/gzip_source.hpp"
#include "nbt/gzip_or_nbt_source.hpp"

namespace qubra {

namespace {

// Adapts a reader's constructor to the Format::open function pointer. Formats with their own
// factory, such as the Litematica one, use that instead.
template <typename Reader>
std::unique_ptr<SchematicInputStream> open_with(std::unique_ptr<ByteSource> decompressed) {
    return std::make_unique<Reader>(std::move(decompressed));
}

// Root entries the readers require or look into and the other formats never write. The
// structure reader matches its list names in any case.
constexpr RootMark kSpongeMarks[] = {
    {"Schematic", TagKind::Compound},  {"Palette", TagKind::Compound},
    {"BlockData", TagKind::ByteArray}, {"PaletteMax", TagKind::Int},
    {"Blocks", TagKind::Compound},
};
// Matched in any case, as the structure reader accepts these list names in any case.
constexpr RootMark kStructureMarks[] = {
    {"size", TagKind::List, true},
    {"blocks", TagKind::List, true},
    {"palette", TagKind::List, true},
    {"palettes", TagKind::List, true},
};
constexpr RootMark kLitematicaMarks[] = {{"Regions", TagKind::Compound}};
// MCEdit's "Blocks" is a ByteArray while Sponge's is a Compound, so the kind tells the two apart.
// MCEdit's table entry has no writer and no suffix, so it is read only.
constexpr RootMark kMCEditMarks[] = {
    {"Materials", TagKind::String},    {"Blocks", TagKind::ByteArray},
    {"AddBlocks", TagKind::ByteArray}, {"SchematicaMapping", TagKind::Compound},
    {"BlockIDs", TagKind::Compound},
};

// Bedrock's structure files are little-endian: their marks are looked for in that order.
constexpr RootMark kMcstructureMarks[] = {
    {"format_version", TagKind::Int},
    {"structure_world_origin", TagKind::List},
    {"structure", TagKind::Compound},
};

// Detection tries Sponge, structure files and QBR first, in this order, so that whatever
// they accept reads as it always has; formats added later come after them.
constexpr std::array kFormats = {
    Format{SpongeSchematicInputStream::kFormatKey, open_with<SpongeSchematicInputStream>,
           kSpongeMarks, write_sponge, ".schem"},
    Format{StructureSchematicInputStream::kFormatKey, open_with<StructureSchematicInputStream>,
           kStructureMarks, write_structure, ".nbt"},
    Format{QBRSchematicInputStream::kFormatKey, open_with<QBRSchematicInputStream>,
           std::span<const RootMark>(), write_qbr, ".qbr", Encoding::Binary},
    Format{LitematicaSchematicInputStream::kFormatKey, new_litematica_stream, kLitematicaMarks,
           write_litematica, ".litematic"},
    Format{MCEditSchematicInputStream::kFormatKey, new_mcedit_stream, kMCEditMarks},
    Format{McstructureSchematicInputStream::kFormatKey, new_mcstructure_stream, kMcstructureMarks,
           write_mcstructure, ".mcstructure", Encoding::LittleEndianNbt, Edition::Bedrock},
};

// ASCII only: bytes outside a–z, including those of non-ASCII text, are left as they are.
std::string ascii_upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// Any edition other than Java is named Bedrock.
std::string_view edition_name(Edition edition) {
    return edition == Edition::Java ? "Java" : "Bedrock";
}

}  // namespace

std::span<const Format> formats() {
    return kFormats;
}

const Format* find_format(std::string_view key) {
    // The key is upper-cased before it is compared, so "sponge" and "Sponge" find only a table key
    // written as "SPONGE".
    const std::string upper = ascii_upper(key);
    for (const Format& format : kFormats) {
        if (format.key == upper) return &format;
    }
    return nullptr;
}

const Format* find_format_by_suffix(std::string_view suffix) {
    const std::string lower = ascii_lower(suffix);
    for (const Format& format : kFormats) {
        // Formats without a suffix are skipped, so an empty suffix never finds a read-only format.
        if (!format.suffix.empty() && format.suffix == lower) return &format;
    }
    return nullptr;
}

WriteResult write_schematic(const SchematicContents& contents, std::string_view key,
                            const WriteOptions& options) {
    const Format* format = find_format(key);
    // The message shows the key upper-cased, as find_format compared it.
    if (format == nullptr) return std::unexpected("Unknown type: " + ascii_upper(key));
    if (format->write == nullptr)
        return std::unexpected(std::string(format->key) + ": writing is not supported");
    // Block states are written as the source names them: a file of the other edition would
    // hold names its game does not know.
    const Format* source = find_format(contents.source_key);
    if (source != nullptr && source->edition != format->edition) {
        return std::unexpected(std::string(format->key) + ": converting from " +
                               std::string(source->key) + " needs a translation of " +
                               std::string(edition_name(source->edition)) + " block states to " +
                               std::string(edition_name(format->edition)) +
                               "'s, which qubra does not have");
    }
    // The contents are checked only after the key, the writer and the editions have passed, and
    // their fault is prefixed with the target format's key.
    if (auto checked = check_contents(contents); !checked)
        return std::unexpected(std::string(format->key) + ": " + checked.error());
    return format->write(contents, options);
}

std::unique_ptr<SchematicInputStream> new_detecting_stream(
    std::unique_ptr<ByteSource> decompressed) {
    return AnySchematicInputStream::new_from(std::move(decompressed), formats());
}

std::unique_ptr<ByteSource> decompressing(std::unique_ptr<ByteSource> compressed,
                                          Encoding encoding) {
    // The inner buffer sits between the raw source and the decoder; the outer one, set to
    // LargeReads::Direct, serves the reader.
    auto buffered = std::make_unique<BufferedSource>(std::move(compressed));
    std::unique_ptr<ByteSource> inner;
    switch (encoding) {
        case Encoding::Binary:
            inner = std::make_unique<GzipSource>(std::move(buffered));
            break;
        case Encoding::BigEndianNbt:
        case Encoding::LittleEndianNbt: {
            const auto order = encoding == Encoding::BigEndianNbt
                                   ? GzipOrNbtSource::Orders::BigEndian
                                   : GzipOrNbtSource::Orders::LittleEndian;
            // FailAsGzip: input that is neither gzip nor one NBT document in this byte order fails
            // as gzip fails on it.
            inner = std::make_unique<GzipOrNbtSource>(std::move(buffered), order,
                                                      GzipOrNbtSource::Otherwise::FailAsGzip);
            break;
        }
    }
    return std::make_unique<BufferedSource>(std::move(inner), BufferedSource::LargeReads::Direct);
}

std::unique_ptr<ByteSource> decompressing_for_detection(std::unique_ptr<ByteSource> compressed) {
    // Either byte order is accepted here, and SayNeither gives detection its own failure for input
    // that is neither gzip nor NBT.
    auto plain_or_gzip = std::make_unique<GzipOrNbtSource>(
        std::make_unique<BufferedSource>(std::move(compressed)), GzipOrNbtSource::Orders::Either,
        GzipOrNbtSource::Otherwise::SayNeither);
    return std::make_unique<BufferedSource>(std::move(plain_or_gzip),
                                            BufferedSource::LargeReads::Direct);
}

std::expected<std::unique_ptr<SchematicInputStream>, std::string> open_schematic(
    std::unique_ptr<ByteSource> compressed, std::string_view key) {
    // The pipeline comes first: its gzip header is read from the source whatever the key.
    // Detection runs it itself, as it may read the input twice and keeps the compressed bytes
    // for that, not the decompressed ones.
    const std::string upper = ascii_upper(key);
    // "auto" in any case chooses detection.
    if (upper == "AUTO") {
        return AnySchematicInputStream::new_from(std::move(compressed), formats(),
                                                 decompressing_for_detection);
    }
    const Format* format = find_format(upper);
    // For an unknown key the Binary pipeline is still built, so the gzip header is read before the
    // error is returned.
    auto decompressed =
        decompressing(std::move(compressed), format ? format->encoding : Encoding::Binary);
    // The pipeline built above is dropped along with the error.
    if (format == nullptr) return std::unexpected("Unknown type: " + upper);
    return format->open(std::move(decompressed));
}

}  // namespace qubra
