/*
 * Builds immutable block states, handed out as shared BlockStateRef, from a name and an ordered
 * property list. They can also come from "name[key=value,...]" text or from a difference string
 * applied to a base state. Each state carries a hash of its name and properties and a flag for the
 * three air names. from_string checks the name and property characters before any state is built.
 * update rewrites the name, drops or replaces keys and appends new pairs. Every path ends in
 * create, and air_arc keeps one shared air state.
 */
#include "common/block_state.hpp"

#include <algorithm>

#include "common/siphash.hpp"
#include "common/unicode_text.hpp"

namespace qubra {

namespace {

constexpr std::string_view kNamespace = "minecraft:";
constexpr std::size_t kMaxDiffLength = 4096;
constexpr std::size_t kMaxNameLength = 64;
constexpr std::size_t kMaxDiffProperties = 256;

// Each part is followed by a 0xff byte, so name "a" with {b=c} hashes "a\xffb\xffc\xff", and the
// split between name and key stays part of the input.
std::uint64_t hash_of(const std::string& name, const Properties& properties) {
    std::string bytes = name;
    bytes.push_back('\xff');
    for (const auto& [key, value] : properties) {
        bytes += key;
        bytes.push_back('\xff');
        bytes += value;
        bytes.push_back('\xff');
    }
    return siphash13_zero_key(bytes);
}

std::unexpected<std::string> malformed(std::string_view detail) {
    return std::unexpected("Malformed BlockState string: " + std::string(detail));
}

std::unexpected<std::string> malformed_diff(std::string_view detail) {
    return std::unexpected("Malformed difference string: " + std::string(detail));
}

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_path_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '_' || c == ':';
}

// The characters of a resource name's namespace ("dimdoors" of "dimdoors:block"), and of the
// path of a name outside minecraft:, which also takes '/'.
bool is_namespace_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

bool is_foreign_path_char(char c) {
    return is_namespace_char(c) || c == '/';
}

bool is_property_char(char c) {
    return is_ascii_alnum(c) || c == '+' || c == '-' || c == '_';
}

bool is_diff_char(char c) {
    return is_ascii_alnum(c) || c == '+' || c == ',' || c == '-' || c == ':' || c == '=' ||
           c == '_';
}

template <typename Predicate>
bool all_of(std::string_view text, Predicate predicate) {
    return std::all_of(text.begin(), text.end(), predicate);
}

// Empty pieces are kept: "a,,b" gives "a", "", "b", and text without the separator gives one
// piece, the whole text.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// One "key=value" piece of a bracketed property list; text after a second '=' is ignored.
std::pair<std::string_view, std::string_view> split_pair(std::string_view piece) {
    // Without '=' both views come back empty, which the caller rejects; "a=b=c" gives ("a", "b").
    const std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos) return {};
    const std::string_view after = piece.substr(equals + 1);
    const std::string_view value = after.substr(0, after.find('='));
    return {trim_whitespace(piece.substr(0, equals)), trim_whitespace(value)};
}

// rest is everything after '['. For "facing=north]" the last byte is dropped and "facing=north" is
// split on ','. A trailing comma leaves an empty piece, which fails as an empty key.
std::expected<Properties, std::string> parse_property_list(std::string_view rest) {
    if (rest == "]") return Properties{};
    // The last character stands for the closing ']' and is not checked; only a one-byte
    // character can be that bracket.
    if (rest.empty() || last_character_length(rest) != 1) return malformed("missing ']'");
    Properties properties;
    for (const std::string_view piece : split(rest.substr(0, rest.size() - 1), ',')) {
        const auto [key, value] = split_pair(piece);
        if (key.empty() || value.empty()) return malformed("empty property key or value");
        if (!all_of(key, is_property_char)) {
            return malformed("illegal character in property key '" + std::string(key) + "'");
        }
        if (!all_of(value, is_property_char)) {
            return malformed("illegal character in property value '" + std::string(value) + "'");
        }
        properties.emplace_back(key, value);
    }
    return properties;
}

// The name before a property list: "minecraft:" and its path, or another namespace and a
// resource path, as mods name their blocks ("dimdoors:block_ag_dim_minecraft_oak_door"). A
// name without a namespace is asked for "minecraft:".
std::expected<void, std::string> check_name(std::string_view prefix) {
    // For "minecraft:" the colon index is 9, the prefix length minus one. Other names use their
    // first ':', and a name with none fails with the 'minecraft:' message.
    const bool game = prefix.starts_with(kNamespace);
    const std::size_t colon = game ? kNamespace.size() - 1 : prefix.find(':');
    const std::string_view name_space = prefix.substr(0, colon);
    if (colon == std::string_view::npos || name_space.empty() ||
        !all_of(name_space, is_namespace_char)) {
        return malformed("'" + std::string(prefix) + "' must start with 'minecraft:'");
    }
    const std::string_view path = trim_whitespace(prefix.substr(colon + 1));
    if (!game && path.empty()) return malformed("empty path in '" + std::string(prefix) + "'");
    // The path of a minecraft: name takes lowercase letters, digits, '/', '_' and ':'. A foreign
    // path takes '-' and '.' instead of ':'.
    if (!all_of(path, game ? is_path_char : is_foreign_path_char)) {
        return malformed("illegal character in path '" + std::string(path) + "'");
    }
    return {};
}

bool contains_key(const std::vector<std::string_view>& keys, std::string_view key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

// is_air_ depends on the name alone, so "minecraft:air" is air whatever properties it carries.
BlockState::BlockState(Key, std::string name, Properties properties)
    : name_(std::move(name)),
      properties_(std::move(properties)),
      hash_(hash_of(name_, properties_)),
      is_air_(name_ == "minecraft:air" || name_ == "minecraft:cave_air" ||
              name_ == "minecraft:void_air") {}

BlockStateRef BlockState::create(std::string name, Properties properties) {
    return std::make_shared<const BlockState>(Key{}, std::move(name), std::move(properties));
}

// std::map iterates in key order, so the properties come out sorted by key, whatever order the
// caller built them in.
BlockStateRef BlockState::from_name_and_properties(std::string_view name,
                                                   const std::map<std::string, std::string>& map) {
    return create(std::string(name), Properties(map.begin(), map.end()));
}

// Text without '[' becomes a trimmed bare name with no name check, unless it holds a stray ']'.
// With '[', "minecraft:stone[a=b]" splits into prefix "minecraft:stone" and rest "a=b]".
std::expected<BlockStateRef, std::string> BlockState::from_string(std::string_view text) {
    const std::size_t open = text.find('[');
    if (open == std::string_view::npos) {
        if (text.find(']') != std::string_view::npos) return malformed("missing '['");
        const std::string_view name = trim_whitespace(text);
        if (name.empty()) return malformed("empty input");
        return create(std::string(name), {});
    }
    const std::string_view prefix = text.substr(0, open);
    if (auto checked = check_name(prefix); !checked) return std::unexpected(checked.error());
    auto properties = parse_property_list(text.substr(open + 1));
    if (!properties) return std::unexpected(std::move(properties.error()));
    return create(std::string(trim_whitespace(prefix)), std::move(*properties));
}

std::expected<BlockStateRef, std::string> BlockState::update(const BlockState& base,
                                                             std::string_view diff) {
    // A blank diff yields a new state equal to base. The length limit applies to the raw diff,
    // before whitespace is removed.
    if (trim_whitespace(diff).empty()) return create(base.name_, base.properties_);
    if (diff.size() > kMaxDiffLength) {
        return malformed_diff("length " + std::to_string(diff.size()) + " exceeds maximum of 4096");
    }
    const std::string compact = remove_whitespace(diff);
    if (!all_of(compact, is_diff_char)) {
        return malformed_diff("illegal character in '" + compact + "'");
    }
    const std::string_view text = compact;
    const std::size_t first_sign = std::min(text.find('+'), text.size());
    // Text before the first '+' or '-' replaces the name when it is not empty; e.g.
    // "minecraft:oak_stairs+facing=east-half" renames to minecraft:oak_stairs.
    const std::size_t name_end = std::min(first_sign, std::min(text.find('-'), text.size()));
    const std::string_view new_name = text.substr(0, name_end);
    std::string name = new_name.empty() ? base.name_ : std::string(new_name);
    if (name.size() > kMaxNameLength) return malformed_diff("new type name too long");

    std::vector<std::string_view> removed;
    std::vector<std::pair<std::string_view, std::string_view>> added;
    std::size_t start = name_end;
    while (start < text.size()) {
        const char sign = text[start];
        // Each sign governs the pieces up to the next sign, split on ','. Added pieces without '='
        // are skipped, and the 257th piece of either kind fails.
        const std::size_t end = std::min(text.find_first_of("+-", start + 1), text.size());
        for (const std::string_view piece : split(text.substr(start + 1, end - start - 1), ',')) {
            if (sign == '-') {
                if (removed.size() == kMaxDiffProperties) {
                    return malformed_diff("too many properties to remove");
                }
                removed.push_back(piece);
                continue;
            }
            const std::size_t equals = piece.find('=');
            if (equals == std::string_view::npos) continue;
            if (added.size() == kMaxDiffProperties) {
                return malformed_diff("too many properties to add");
            }
            added.emplace_back(piece.substr(0, equals), piece.substr(equals + 1));
        }
        start = end;
    }

    // Base pairs keep their order unless removed or re-added, and added pairs follow in diff
    // order. Base {facing=north, half=top, shape=straight} with the diff above gives
    // {shape=straight, facing=east}.
    Properties properties;
    for (const auto& pair : base.properties_) {
        const bool replaced = contains_key(removed, pair.first) ||
                              std::any_of(added.begin(), added.end(),
                                          [&](const auto& a) { return a.first == pair.first; });
        if (!replaced) properties.push_back(pair);
    }
    for (const auto& [key, value] : added)
        properties.emplace_back(key, value);
    return create(std::move(name), std::move(properties));
}

BlockStateRef BlockState::air_arc() {
    // A function-local static is initialised exactly once, also under concurrent first calls.
    static const BlockStateRef air = create("minecraft:air", {});
    // Every call returns a reference to the same state.
    return air;
}

}  // namespace qubra
