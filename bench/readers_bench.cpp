// Decode rates of each reader over generated decompressed input held in memory: named
// type versus detection, blocks per second and MB/s of input, and peak memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <functional>

#include "io/bytes_source.hpp"
#include "nbt/nbt_reader.hpp"
#include "stream/any_reader.hpp"
#include "stream/mojang_reader.hpp"
#include "stream/qbr_reader.hpp"
#include "stream/sponge_reader.hpp"
#include "support/nbt_writer.hpp"
#include "support/qbr_writer.hpp"

using namespace qubra;

namespace {

// Deterministic ids: about half air (id 0), runs of one state, and noisy stretches.
std::vector<std::int32_t> generate_ids(std::size_t count, std::int32_t palette_size) {
    std::vector<std::int32_t> ids(count);
    std::uint32_t seed = 42;
    std::size_t i = 0;
    while (i < count) {
        seed = seed * 1664525U + 1013904223U;
        const std::size_t run = 1 + (seed >> 24) % 64;
        const bool noisy = (seed >> 8) % 4 == 0;
        const std::int32_t state =
            (seed >> 12) % 2 == 0 ? 0
                                  : 1 + static_cast<std::int32_t>((seed >> 4) % (palette_size - 1));
        for (std::size_t k = 0; k < run && i < count; ++k, ++i) {
            seed = seed * 1664525U + 1013904223U;
            ids[i] = noisy ? static_cast<std::int32_t>((seed >> 9) % palette_size) : state;
        }
    }
    return ids;
}

std::string state_name(std::int32_t id) {
    if (id == 0) return "minecraft:air";
    return "minecraft:block_" + std::to_string(id % 97) +
           "[facing=north,level=" + std::to_string(id) + "]";
}

std::vector<std::uint8_t> sponge_file(std::int16_t side, std::int32_t palette_size) {
    const std::size_t count = static_cast<std::size_t>(side) * side * side;
    testing::NbtWriter doc;
    doc.begin_compound("Schematic")
        .short_tag("Width", side)
        .short_tag("Height", side)
        .short_tag("Length", side);
    doc.begin_compound("Palette");
    for (std::int32_t id = 0; id < palette_size; ++id)
        doc.int_tag(state_name(id), id);
    doc.end_compound()
        .byte_array("BlockData", testing::var_ints(generate_ids(count, palette_size)))
        .end_compound();
    return doc.bytes();
}

std::vector<std::uint8_t> structure_file(std::int32_t side, std::int32_t palette_size) {
    const auto ids = generate_ids(static_cast<std::size_t>(side) * side * side, palette_size);
    std::size_t entries = 0;
    for (const std::int32_t id : ids)
        entries += id != 0;
    testing::NbtWriter doc;
    doc.begin_compound().int_list("size", {side, side, side});
    doc.begin_list("palette", TagKind::Compound, palette_size);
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
    doc.end_list().begin_list("blocks", TagKind::Compound, static_cast<std::int32_t>(entries));
    std::size_t k = 0;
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
    doc.end_list().int_tag("DataVersion", 3465).end_compound();
    return doc.bytes();
}

std::vector<std::uint8_t> qbr_file(std::int32_t side, std::int32_t palette_size) {
    const auto ids = generate_ids(static_cast<std::size_t>(side) * side * side, palette_size);
    testing::QbrWriter file;
    file.header(0, 0, 0, side - 1, side - 1, side - 1, 3);
    for (std::int32_t id = 0; id < palette_size; ++id)
        file.define(state_name(id));
    for (std::size_t i = 0; i < ids.size();) {
        std::size_t j = i;
        while (j < ids.size() && ids[j] == ids[i])
            ++j;
        const std::int32_t palette_id = 2 * (ids[i] + 1);
        if (j - i == 1)
            file.single(palette_id);
        else
            file.run(palette_id, static_cast<std::int32_t>(j - i));
        i = j;
    }
    return file.bytes();
}

using Make = std::function<std::unique_ptr<SchematicInputStream>(std::unique_ptr<ByteSource>)>;

double seconds(const std::vector<std::uint8_t>& bytes, const Make& make, std::size_t& blocks) {
    const auto start = std::chrono::steady_clock::now();
    auto stream = make(std::make_unique<BytesSource>(bytes));
    blocks = 0;
    while (true) {
        auto next = stream->read_next(1024);
        if (!next) {
            std::fprintf(stderr, "error: %s\n", next.error().c_str());
            std::exit(1);
        }
        if (!*next) break;
        blocks += (*next)->size();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(const char* name, const std::vector<std::uint8_t>& bytes, const Make& named) {
    const Make any = [](std::unique_ptr<ByteSource> source) {
        return AnySchematicInputStream::new_from_known(std::move(source));
    };
    std::size_t blocks = 0;
    const double named_seconds = seconds(bytes, named, blocks);
    const double any_seconds = seconds(bytes, any, blocks);
    std::printf(
        "%-10s %6.1f MB  %9zu blocks  named %6.1f M blocks/s %7.1f MB/s   AUTO %6.1f M blocks/s  "
        "AUTO/named %.2f\n",
        name, bytes.size() / 1e6, blocks, blocks / named_seconds / 1e6,
        bytes.size() / named_seconds / 1e6, blocks / any_seconds / 1e6,
        any_seconds / named_seconds);
}

template <typename Stream>
Make maker() {
    return [](std::unique_ptr<ByteSource> source) {
        return std::make_unique<Stream>(std::move(source));
    };
}

}  // namespace

void report_tree(const char* name, const std::vector<std::uint8_t>& bytes) {
    const auto start = std::chrono::steady_clock::now();
    if (!read_nbt_document(std::make_unique<BytesSource>(bytes))) std::exit(1);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-10s NBT tree reader alone: %.0f MB/s\n", name, bytes.size() / elapsed / 1e6);
}

int main() {
    const auto sponge = sponge_file(256, 300);
    report_tree("sponge", sponge);
    report("sponge", sponge, maker<SpongeSchematicInputStream>());
    report("structure", structure_file(192, 300), maker<MojangSchematicInputStream>());
    report("qbr", qbr_file(256, 300), maker<QBRSchematicInputStream>());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak RSS of the whole run (inputs included): %.0f MB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
