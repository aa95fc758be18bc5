/*
 * Produces deterministic benchmark inputs as uncompressed NBT or QBR bytes. generate_ids draws a
 * reproducible sequence of palette indices from a fixed-seed linear congruential step. The Sponge,
 * structure, Litematica and QBR builders each lay out that same sequence in their own format. They
 * name the states through state_name or palette_entries, so the state text agrees across formats.
 * mcedit_file instead draws its own numeric block ids and data values from a separate seed.
 */
#pragma once

// Deterministic, realistic-looking inputs for the benchmarks: a few hundred states with
// properties, about half air, long runs and noisy stretches (so Sponge VarInts pass 127).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/nbt_writer.hpp"
#include "support/qbr_writer.hpp"

namespace qubra::bench {

// Deterministic ids: about half air (id 0), runs of one state, and noisy stretches.
inline std::vector<std::int32_t> generate_ids(std::size_t count, std::int32_t palette_size) {
    // Each call restarts from seed 42, so two calls with the same count and palette size return
    // identical ids, and the builders below encode the same content.
    std::vector<std::int32_t> ids(count);
    std::uint32_t seed = 42;
    std::size_t i = 0;
    while (i < count) {
        // Each run begins with one step of the generator; its bits set the run length (1 to 64),
        // whether the run is noisy (one residue in four) and the run's single state.
        seed = seed * 1664525U + 1013904223U;
        const std::size_t run = 1 + (seed >> 24) % 64;
        const bool noisy = (seed >> 8) % 4 == 0;
        // A quiet run is air half the time and otherwise a non-air state from 1 to palette_size -
        // 1, which is 1 to 299 for 300 states.
        const std::int32_t state =
            (seed >> 12) % 2 == 0 ? 0
                                  : 1 + static_cast<std::int32_t>((seed >> 4) % (palette_size - 1));
        // The loop also stops at count, so the last run is cut short. A noisy run draws a fresh id
        // from 0 to palette_size - 1 at every position, air included.
        for (std::size_t k = 0; k < run && i < count; ++k, ++i) {
            seed = seed * 1664525U + 1013904223U;
            ids[i] = noisy ? static_cast<std::int32_t>((seed >> 9) % palette_size) : state;
        }
    }
    return ids;
}

// Ids that share id % 97 differ in their level property, so every id gets a distinct string; e.g.
// 150 gives "minecraft:block_53[facing=north,level=150]".
inline std::string state_name(std::int32_t id) {
    if (id == 0) return "minecraft:air";
    return "minecraft:block_" + std::to_string(id % 97) +
           "[facing=north,level=" + std::to_string(id) + "]";
}

// The states of state_name() as the compounds of a palette list: "Name" and "Properties".
inline void palette_entries(testing::NbtWriter& doc, std::int32_t palette_size) {
    // The list index is the id, and name and properties match state_name(id) field for field; only
    // air has no Properties compound.
    for (std::int32_t id = 0; id < palette_size; ++id) {
        doc.begin_compound().string_tag(
            "Name", id == 0 ? "minecraft:air" : "minecraft:block_" + std::to_string(id % 97));
        if (id != 0)
            doc.begin_compound("Properties")
                .string_tag("facing", "north")
                .string_tag("level", std::to_string(id))
                .end_compound();
        doc.end_compound();
    }
}

inline std::vector<std::uint8_t> sponge_file(std::int16_t side, std::int32_t palette_size) {
    // The side is widened before multiplying, so the product is computed in size_t; a side of 256
    // gives 16,777,216 positions.
    const std::size_t count = static_cast<std::size_t>(side) * side * side;
    testing::NbtWriter doc;
    // Version, DataVersion, Metadata and the empty lists are what other readers insist on.
    doc.begin_compound("Schematic").int_tag("Version", 2).int_tag("DataVersion", 3465);
    doc.short_tag("Width", side).short_tag("Height", side).short_tag("Length", side);
    doc.int_array("Offset", {0, 0, 0}).int_tag("PaletteMax", palette_size);
    doc.begin_compound("Metadata")
        .int_tag("WEOffsetX", 0)
        .int_tag("WEOffsetY", 0)
        .int_tag("WEOffsetZ", 0);
    doc.end_compound();
    doc.begin_list("BlockEntities", TagKind::Compound, 0).end_list();
    doc.begin_list("Entities", TagKind::Compound, 0).end_list();
    // Palette maps each state_name string to its id, the inverse of the indexed lists that the
    // other builders write.
    doc.begin_compound("Palette");
    for (std::int32_t id = 0; id < palette_size; ++id)
        doc.int_tag(state_name(id), id);
    doc.end_compound()
        .byte_array("BlockData", testing::var_ints(generate_ids(count, palette_size)))
        .end_compound();
    return doc.bytes();
}

inline std::vector<std::uint8_t> structure_file(std::int32_t side, std::int32_t palette_size) {
    const auto ids = generate_ids(static_cast<std::size_t>(side) * side * side, palette_size);
    // The non-air count must be known before the list opens, because begin_list takes the element
    // count first; air positions are left out of blocks.
    std::size_t entries = 0;
    for (const std::int32_t id : ids)
        entries += id != 0;
    testing::NbtWriter doc;
    doc.begin_compound().int_list("size", {side, side, side});
    doc.begin_list("palette", TagKind::Compound, palette_size);
    palette_entries(doc, palette_size);
    doc.end_list().begin_list("blocks", TagKind::Compound, static_cast<std::int32_t>(entries));
    std::size_t k = 0;
    // x changes fastest, then z, then y, and k walks ids in that same order.
    for (std::int32_t y = 0; y < side; ++y) {
        for (std::int32_t z = 0; z < side; ++z) {
            for (std::int32_t x = 0; x < side; ++x, ++k) {
                if (ids[k] == 0) continue;
                doc.begin_compound()
                    .int_list("pos", {x, y, z})
                    .int_tag("state", ids[k])
                    .end_compound();
            }
        }
    }
    doc.end_list().begin_list("entities", TagKind::Compound, 0).end_list();
    doc.int_tag("DataVersion", 3465).end_compound();
    return doc.bytes();
}

// One region from the origin, its indices packed LSB first across longs as the mod does.
inline std::vector<std::uint8_t> litematica_file(std::int32_t side, std::int32_t palette_size) {
    const auto ids = generate_ids(static_cast<std::size_t>(side) * side * side, palette_size);
    // Bits per index start at 2 and grow until 2^bits covers palette_size; 300 states need 9,
    // since 2^8 = 256 is too few.
    unsigned bits = 2;
    while ((std::int64_t{1} << bits) < palette_size)
        ++bits;
    // Rounded up to whole 64-bit words; 16,777,216 indices at 9 bits fill exactly 2,359,296 words.
    std::vector<std::int64_t> words((ids.size() * bits + 63) / 64, 0);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::size_t bit = i * bits;
        const auto value = static_cast<std::uint64_t>(ids[i]);
        // The signed words are written through an unsigned view, so the shifts and ORs work on
        // unsigned values.
        auto* word = reinterpret_cast<std::uint64_t*>(words.data()) + bit / 64;
        word[0] |= value << (bit % 64);
        // An index that crosses a word boundary is split. At 9 bits, i = 7 starts at bit 63, so
        // its lowest bit lands at the top of word 0 and value >> 1 fills the low 8 bits of word 1.
        if (bit % 64 + bits > 64) word[1] |= value >> (64 - bit % 64);
    }
    testing::NbtWriter doc;
    doc.begin_compound().int_tag("MinecraftDataVersion", 3465).int_tag("Version", 6);
    const auto vec = [&](const char* name, std::int32_t v) {
        doc.begin_compound(name).int_tag("x", v).int_tag("y", v).int_tag("z", v).end_compound();
    };
    // Every field the mod writes, which litemapy insists on.
    doc.begin_compound("Metadata")
        .string_tag("Name", "bench")
        .string_tag("Author", "qubra")
        .string_tag("Description", "")
        .int_tag("RegionCount", 1)
        .long_tag("TimeCreated", 0)
        .long_tag("TimeModified", 0)
        .int_tag("TotalBlocks", 0)
        .int_tag("TotalVolume", side * side * side);
    vec("EnclosingSize", side);
    doc.end_compound();
    doc.begin_compound("Regions").begin_compound("Main");
    vec("Position", 0);
    vec("Size", side);
    doc.begin_list("BlockStatePalette", TagKind::Compound, palette_size);
    palette_entries(doc, palette_size);
    doc.end_list();
    doc.begin_list("TileEntities", TagKind::Compound, 0).end_list();
    doc.begin_list("Entities", TagKind::Compound, 0).end_list();
    doc.begin_list("PendingBlockTicks", TagKind::Compound, 0).end_list();
    doc.begin_list("PendingFluidTicks", TagKind::Compound, 0).end_list();
    doc.long_array("BlockStates", words);
    doc.end_compound().end_compound().end_compound();
    return doc.bytes();
}

inline std::vector<std::uint8_t> qbr_file(std::int32_t side, std::int32_t palette_size) {
    const auto ids = generate_ids(static_cast<std::size_t>(side) * side * side, palette_size);
    testing::QbrWriter file;
    file.header(0, 0, 0, side - 1, side - 1, side - 1, 3);
    for (std::int32_t id = 0; id < palette_size; ++id)
        file.define(state_name(id));
    // Consecutive equal ids collapse into one record; e.g. ids 0, 0, 0, 5 give run(2, 3) and then
    // single(12).
    for (std::size_t i = 0; i < ids.size();) {
        std::size_t j = i;
        while (j < ids.size() && ids[j] == ids[i])
            ++j;
        // The code written for state id is 2 * (id + 1), so id 0 becomes 2 and id 299 becomes 600.
        const std::int32_t palette_id = 2 * (ids[i] + 1);
        if (j - i == 1)
            file.single(palette_id);
        else
            file.run(palette_id, static_cast<std::int32_t>(j - i));
        i = j;
    }
    return file.bytes();
}

// An MCEdit file like the one mcedit_bench.py writes: about half air, runs of stone, wool,
// planks, logs and bricks with their data values, and stairs, fences, panes and walls for the
// neighbour pass.
inline std::vector<std::uint8_t> mcedit_file(std::int16_t side) {
    const std::size_t count = static_cast<std::size_t>(side) * side * side;
    constexpr std::array<std::uint8_t, 10> kKinds = {1, 35, 5, 53, 85, 102, 139, 2, 17, 98};
    const auto has_data = [](std::uint8_t id) {
        return id == 35 || id == 5 || id == 53 || id == 17 || id == 98;
    };
    std::vector<std::uint8_t> blocks(count), data(count);
    std::uint32_t seed = 7;
    std::size_t i = 0;
    while (i < count) {
        seed = seed * 1664525U + 1013904223U;
        const std::size_t run = 1 + (seed >> 24) % 63;
        // value falls in 0 to 19: the lower half picks one of kKinds and the upper half gives 0,
        // so about half of the runs are air.
        const std::uint32_t value = (seed >> 8) % (2 * kKinds.size());
        const std::uint8_t id = value < kKinds.size() ? kKinds[value] : 0;
        for (std::size_t k = 0; k < run && i < count; ++k, ++i) {
            seed = seed * 1664525U + 1013904223U;
            blocks[i] = id;
            // Data values take bits 20 to 23 of the seed, from 0 to 15. They stay 0 for every id
            // that has_data does not list.
            data[i] = has_data(id) ? static_cast<std::uint8_t>(seed >> 20 & 15) : 0;
        }
    }
    testing::NbtWriter doc;
    doc.begin_compound("Schematic")
        .short_tag("Width", side)
        .short_tag("Height", side)
        .short_tag("Length", side)
        .string_tag("Materials", "Alpha")
        .byte_array("Blocks", blocks)
        .byte_array("Data", data);
    doc.begin_list("Entities", TagKind::Compound, 0).end_list();
    doc.begin_list("TileEntities", TagKind::Compound, 0).end_list();
    doc.end_compound();
    return doc.bytes();
}

}  // namespace qubra::bench
