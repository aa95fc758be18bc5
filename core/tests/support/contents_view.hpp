#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/state_text.hpp"
#include "formats/format_table.hpp"
#include "formats/format_writer.hpp"
#include "formats/schematic_contents.hpp"
#include "io/bytes_source.hpp"
#include "io/file_source.hpp"
#include "nbt/nbt_reader.hpp"
#include "nbt/nbt_tree_writer.hpp"

namespace qubra::testing {

// What contents hold, positions taken from their box's minimum corner, so that a file and
// what a writer made of it compare whatever origin each format gives its box.

// A value as text, kinds and order kept, to compare trees and show how they differ:
// {Count:1b,id:"minecraft:stone",Pos:[0.5d,1.0d,2.0d]}.
inline std::string nbt_text(const NbtValue& value) {
    std::string text;
    const auto items = [&](const auto& values, std::string_view suffix) {
        for (std::size_t i = 0; i < values.size(); ++i)
            text += (i == 0 ? "" : ",") + std::to_string(values[i]) + std::string(suffix);
    };
    switch (value.kind) {
        case TagKind::Byte:
            return std::to_string(value.integer()) + "b";
        case TagKind::Short:
            return std::to_string(value.integer()) + "s";
        case TagKind::Int:
            return std::to_string(value.integer());
        case TagKind::Long:
            return std::to_string(value.integer()) + "L";
        case TagKind::Float:
            return std::to_string(std::get<double>(value.value)) + "f";
        case TagKind::Double:
            return std::to_string(std::get<double>(value.value)) + "d";
        case TagKind::String:
            return "\"" + std::get<std::string>(value.value) + "\"";
        case TagKind::ByteArray:
            text = "[B;";
            items(value.bytes(), "b");
            return text + "]";
        case TagKind::IntArray:
            text = "[I;";
            items(std::get<std::vector<std::int32_t>>(value.value), "");
            return text + "]";
        case TagKind::LongArray:
            text = "[L;";
            items(std::get<std::vector<std::int64_t>>(value.value), "L");
            return text + "]";
        case TagKind::List: {
            const NbtList& list = std::get<NbtList>(value.value);
            text = "[";
            for (std::size_t i = 0; i < list.items.size(); ++i)
                text += (i == 0 ? "" : ",") + nbt_text(list.items[i]);
            return text + "]";
        }
        case TagKind::Compound: {
            const NbtCompound& compound = value.compound();
            text = "{";
            for (std::size_t i = 0; i < compound.names.size(); ++i)
                text +=
                    (i == 0 ? "" : ",") + compound.names[i] + ":" + nbt_text(compound.values[i]);
            return text + "}";
        }
        case TagKind::End:
            break;
    }
    return "End";
}

// The compound's text, leaving out the entries named in `left_out`.
inline std::string nbt_text(const NbtCompound& compound,
                            std::initializer_list<std::string_view> left_out = {}) {
    NbtCompound kept;
    for (std::size_t i = 0; i < compound.names.size(); ++i) {
        if (std::ranges::find(left_out, compound.names[i]) != left_out.end()) continue;
        kept.names.push_back(compound.names[i]);
        kept.values.push_back(compound.values[i]);
    }
    return nbt_text(NbtValue{TagKind::Compound, std::move(kept)});
}

// A compound's entries by name, each value as text, leaving out those named in `left_out`:
// entries compared whatever their order.
inline std::map<std::string, std::string> entries_by_name(
    const NbtCompound& compound, std::initializer_list<std::string_view> left_out = {}) {
    std::map<std::string, std::string> entries;
    for (std::size_t i = 0; i < compound.names.size(); ++i) {
        if (std::ranges::find(left_out, compound.names[i]) != left_out.end()) continue;
        entries[compound.names[i]] = nbt_text(compound.values[i]);
    }
    return entries;
}

// The document a written file holds, its root compound.
inline NbtCompound written_root(const std::vector<std::uint8_t>& bytes) {
    auto document = read_nbt_document(decompressing(std::make_unique<BytesSource>(bytes)));
    EXPECT_TRUE(document) << document.error();
    if (!document || document->root.kind != TagKind::Compound) return {};
    return std::move(document->root.compound());
}

// Every position that is not air, with the text of its state.
using PlacedBlocks = std::set<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::string>>;

inline PlacedBlocks placed_blocks(const SchematicContents& contents) {
    PlacedBlocks placed;
    const Boundary& box = contents.box;
    contents.grid.visit([&](const auto& values) {
        std::uint64_t index = 0;
        for (std::int64_t y = 0; y < box.d_y; ++y) {
            for (std::int64_t z = 0; z < box.d_z; ++z) {
                for (std::int64_t x = 0; x < box.d_x; ++x, ++index) {
                    const BlockState& state = *contents.palette[values[index]];
                    if (!state.is_air()) placed.emplace(x, y, z, state_text(state));
                }
            }
        }
    });
    return placed;
}

// Block entities as (x, y, z, id, text of their data but the entries named in `left_out`),
// sorted.
using PlacedBlockEntities =
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t, std::string, std::string>>;

inline PlacedBlockEntities placed_block_entities(
    const SchematicContents& contents, std::initializer_list<std::string_view> left_out = {}) {
    PlacedBlockEntities placed;
    const Boundary& box = contents.box;
    for (const BlockEntity& block_entity : contents.block_entities) {
        const BlockPosition& at = block_entity.position;
        placed.emplace_back(std::int64_t{at.x} - box.min_x, std::int64_t{at.y} - box.min_y,
                            std::int64_t{at.z} - box.min_z, block_entity.id,
                            nbt_text(block_entity.data, left_out));
    }
    std::ranges::sort(placed);
    return placed;
}

// Entities as (x, y, z, id, text of their data but the entries named in `left_out`), sorted.
using PlacedEntities = std::vector<std::tuple<double, double, double, std::string, std::string>>;

inline PlacedEntities placed_entities(const SchematicContents& contents,
                                      std::initializer_list<std::string_view> left_out = {}) {
    PlacedEntities placed;
    const Boundary& box = contents.box;
    for (const Entity& entity : contents.entities) {
        const auto& at = entity.position;
        placed.emplace_back(at[0] - box.min_x, at[1] - box.min_y, at[2] - box.min_z, entity.id,
                            nbt_text(entity.data, left_out));
    }
    std::ranges::sort(placed);
    return placed;
}

inline std::expected<SchematicContents, std::string> gathered_contents(
    std::unique_ptr<ByteSource> source, std::string_view key,
    std::uint64_t max_volume = UINT64_MAX) {
    auto stream = open_schematic(std::move(source), key);
    if (!stream) return std::unexpected(stream.error());
    const auto box = (*stream)->boundary();
    if (!box) return std::unexpected(box.error());
    if (*box && (*box)->volume() > max_volume) return std::unexpected(std::string("too large"));
    return gather_contents(**stream);
}

// The contents of a gzip-compressed file in the format `key` names; fails the test (and
// gives empty contents) when it cannot be read.
inline SchematicContents contents_of(std::vector<std::uint8_t> bytes, std::string_view key) {
    auto contents = gathered_contents(std::make_unique<BytesSource>(std::move(bytes)), key);
    EXPECT_TRUE(contents) << contents.error();
    return contents ? std::move(*contents) : SchematicContents{};
}

// A written file read back through the reader of `key` and gathered.
inline std::expected<SchematicContents, std::string> read_back(const WrittenFile& file,
                                                               std::string_view key) {
    return gathered_contents(std::make_unique<BytesSource>(file.bytes), key);
}

// The contents of a file, or why they cannot be read (some corpus files are refused) or are
// not (a box of more than `max_volume` positions).
inline std::expected<SchematicContents, std::string> contents_of_file(
    const std::string& path, std::string_view key, std::uint64_t max_volume = UINT64_MAX) {
    auto file = FileSource::open(path);
    if (!file) return std::unexpected(file.error().message);
    return gathered_contents(std::move(*file), key, max_volume);
}

}  // namespace qubra::testing
