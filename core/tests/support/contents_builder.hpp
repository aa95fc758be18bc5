#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "formats/schematic_contents.hpp"
#include "support/manifest.hpp"

namespace qubra::testing {

// Hand-built contents for the writers' tests.

// The state a text such as "minecraft:oak_stairs[facing=north,half=top]" names.
inline BlockStateRef state_of(std::string_view text) {
    auto state = BlockState::from_string(text);
    if (!state) throw std::invalid_argument(state.error());
    return *state;
}

// Contents over `box` with these states, position i (in the grid's order) holding palette
// index (i * 7 + 3) % palette size: every state used, neighbours unlike.
inline SchematicContents patterned_contents(const Boundary& box,
                                            const std::vector<std::string>& palette) {
    SchematicContents contents;
    contents.box = box;
    for (const std::string& text : palette)
        contents.palette.push_back(state_of(text));
    contents.grid = IndexGrid::zeros(box.volume(), palette.size());
    contents.grid.visit([&](auto& values) {
        using Index = typename std::decay_t<decltype(values)>::value_type;
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<Index>((i * 7 + 3) % palette.size());
    });
    return contents;
}

// A compound of these entries, in this order.
inline NbtCompound compound(std::initializer_list<std::pair<std::string, NbtValue>> entries) {
    NbtCompound built;
    for (const auto& [name, value] : entries) {
        built.names.push_back(name);
        built.values.push_back(value);
    }
    return built;
}

inline NbtValue string_value(std::string text) {
    return NbtValue{TagKind::String, std::move(text)};
}

inline NbtValue int_value(std::int32_t value) {
    return NbtValue{TagKind::Int, std::int64_t{value}};
}

// Every corpus file of a format as MANIFEST.tsv names it ("structure", "sponge",
// "litematic"), in manifest order; none when there is no corpus.
inline std::vector<std::filesystem::path> corpus_files(std::string_view format) {
    const std::filesystem::path corpus = QUBRA_CORPUS_DIR;
    std::vector<std::filesystem::path> files;
    for (const auto& fields : manifest_rows(corpus)) {
        if (fields.size() > 6 && fields[6] == format) files.push_back(corpus / fields[0]);
    }
    return files;
}

}  // namespace qubra::testing
