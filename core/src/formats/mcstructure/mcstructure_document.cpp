/*
 * Reads a Bedrock structure file's little-endian NBT into an McstructureDocument in one pass.
 * DocumentReader walks the root compound and the root's `structure` compound with its own loop,
 * and hands every other value to read_nbt_value or skip_nbt_value. It reads `block_indices`
 * through list_header and read_ints straight into layers of Ints. A bad layout of `block_indices`
 * is kept as layers_fault rather than returned, so the rest of the document is still read, while
 * errors from the input and the NBT readers stop the walk at once. After the root, the input is
 * read to its end.
 */
#include "formats/mcstructure/mcstructure_document.hpp"

#include <algorithm>
#include <bit>

#include "nbt/nbt_input.hpp"
#include "nbt/nbt_reader.hpp"

namespace qubra {

namespace {

using Input = LittleEndianNbtInput;
using Result = std::expected<void, std::string>;

// Depths of a compound's entries as read_nbt_value and skip_nbt_value count them: the root's
// entries at 1, the `structure` compound's at 2, and the `block_indices` layers at 3.
constexpr std::size_t kInRoot = 1;
constexpr std::size_t kInStructure = 2;

struct ListHeader {
    TagKind element_kind;
    std::uint32_t length;
};

// A list's element kind and length, checked as the tree reader checks them.
std::expected<ListHeader, std::string> list_header(Input& input) {
    const auto element_kind = input.tag_kind();
    if (!element_kind) return std::unexpected(element_kind.error());
    const auto length = input.length();
    if (!length) return std::unexpected(length.error());
    // Checked before read_ints reserves room, so a length field alone cannot make it take room for
    // more than kMaxNbtListLength Ints.
    if (*length > kMaxNbtListLength) {
        return input.failure("list of " + std::to_string(*length) +
                             " elements exceeds the limit of 10000000");
    }
    // An empty list may name End as its element kind; a non-empty one may not.
    if (*element_kind == TagKind::End && *length > 0) return input.failure("list of End elements");
    return ListHeader{*element_kind, *length};
}

// `length` Ints straight into `out`, a piece at a time, so that memory is touched only as the
// bytes arrive; the room is taken at once (lists are at most kMaxNbtListLength long), so that
// growing copies nothing.
Result read_ints(Input& input, std::uint32_t length, std::vector<std::int32_t>& out) {
    // 65536 Ints, 256 KiB, a piece: a layer of 150000 Ints is read as 65536, 65536 and 18928.
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    out.clear();
    out.reserve(length);
    while (out.size() < length) {
        const std::size_t at = out.size();
        const std::size_t take = std::min<std::size_t>(kPiece, length - at);
        out.resize(at + take);
        // The Ints' bytes are read over their own storage as they arrive, in the little-endian
        // order the file stores them.
        const std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(out.data() + at),
                                            take * sizeof(std::int32_t));
        if (auto read = input.reader().read_exact(bytes); !read)
            return input.passed_on(read.error());
    }
    // Only big-endian hosts need the swap, done once over the whole list after every piece has
    // arrived.
    if constexpr (std::endian::native == std::endian::big) {
        for (std::int32_t& value : out)
            value = std::byteswap(value);
    }
    return {};
}

// Reads the document, walking the root and `structure` compounds itself.
class DocumentReader {
  public:
    explicit DocumentReader(std::unique_ptr<ByteSource> source) : input_(std::move(source)) {}

    std::expected<McstructureDocument, std::string> read() {
        const auto kind = input_.tag_kind();
        if (!kind) return std::unexpected(kind.error());
        // An End tag has no name or value, so it cannot start a document.
        if (*kind == TagKind::End) return input_.failure("document starts with an End tag");
        if (auto name = input_.string(name_); !name) return std::unexpected(name.error());
        document_.root_kind = *kind;
        // A root that is not a Compound is skipped and recorded in root_kind, leaving root empty;
        // the caller decides what to make of it.
        if (*kind != TagKind::Compound) {
            if (auto skipped = skip_nbt_value(input_, *kind, 0); !skipped)
                return std::unexpected(skipped.error());
        } else if (auto root = compound(kInRoot, document_.root); !root) {
            return std::unexpected(root.error());
        }
        // Reading to the end lets the source run whatever it checks there; an error's message is
        // passed on as it stands.
        if (auto rest = input_.reader().skip_to_end(); !rest)
            return std::unexpected(std::move(rest.error().message));
        return std::move(document_);
    }

  private:
    // The entries of a compound whose entries sit at `depth`, up to its End.
    Result compound(std::size_t depth, NbtCompound& into) {
        while (true) {
            const auto kind = input_.tag_kind();
            if (!kind) return std::unexpected(kind.error());
            if (*kind == TagKind::End) return {};
            std::string name;
            if (auto read = input_.string(name); !read) return read;
            // Only a Compound named `structure` among the root's entries gets its own walk; at any
            // other depth or with any other kind the name is an ordinary entry.
            if (depth == kInRoot && name == "structure" && *kind == TagKind::Compound) {
                // A later `structure` replaces an earlier one, its layers too.
                document_.layers.reset();
                document_.layers_fault.reset();
                NbtCompound structure;
                if (auto read = compound(kInStructure, structure); !read) return read;
                // The `structure` compound goes into the tree without `block_indices`, which
                // layers took out.
                add(into, std::move(name), {TagKind::Compound, std::move(structure)});
                continue;
            }
            // A `block_indices` that is not a List falls through into the tree, and the document's
            // layers then stay none.
            if (depth == kInStructure && name == "block_indices" && *kind == TagKind::List) {
                if (auto read = layers(depth + 1); !read) return read;
                continue;
            }
            auto value = read_nbt_value(input_, *kind, depth);
            if (!value) return std::unexpected(value.error());
            add(into, std::move(name), std::move(*value));
        }
    }

    static void add(NbtCompound& compound, std::string name, NbtValue value) {
        compound.names.push_back(std::move(name));
        compound.values.push_back(std::move(value));
    }

    // The `block_indices` list, whose elements sit at `depth`.
    Result layers(std::size_t depth) {
        const auto header = list_header(input_);
        if (!header) return std::unexpected(header.error());
        std::vector<std::vector<std::int32_t>> layers;
        std::optional<std::string> fault;
        // A non-empty list of anything but Lists is a fault, yet its elements are still skipped so
        // that the input stays in step.
        if (header->element_kind != TagKind::List && header->length > 0) {
            fault = "'block_indices' holds " + std::string(tag_kind_name(header->element_kind)) +
                    " elements instead of Lists";
        }
        for (std::uint32_t i = 0; i < header->length; ++i) {
            if (fault) {
                if (auto skipped = skip_nbt_value(input_, header->element_kind, depth); !skipped)
                    return skipped;
                continue;
            }
            const auto layer = list_header(input_);
            if (!layer) return std::unexpected(layer.error());
            // Each List element makes a layer, empty or not, so layer i of the file is layers[i].
            layers.emplace_back();
            if (layer->element_kind == TagKind::Int) {
                if (auto read = read_ints(input_, layer->length, layers.back()); !read) return read;
                continue;
            }
            // An empty layer of another element kind is taken as an empty layer of Ints, with no
            // fault.
            if (layer->length == 0) continue;
            // Only the first faulty layer is named; every later element is skipped through the
            // branch above.
            fault = "'block_indices' layer " + std::to_string(i) + " holds " +
                    std::string(tag_kind_name(layer->element_kind)) + " elements instead of Ints";
            for (std::uint32_t k = 0; k < layer->length; ++k) {
                if (auto skipped = skip_nbt_value(input_, layer->element_kind, depth + 1); !skipped)
                    return skipped;
            }
        }
        // The layers are set even with a fault; a later `block_indices` in the same `structure`
        // replaces both.
        document_.layers = std::move(layers);
        document_.layers_fault = std::move(fault);
        return {};
    }

    Input input_;
    McstructureDocument document_;
    std::string name_;
};

}  // namespace

// A fresh DocumentReader each call, since its state serves a single read.
std::expected<McstructureDocument, std::string> read_mcstructure_document(
    std::unique_ptr<ByteSource> source) {
    return DocumentReader(std::move(source)).read();
}

}  // namespace qubra
