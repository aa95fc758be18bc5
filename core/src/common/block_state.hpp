#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qubra {

using Property = std::pair<std::string, std::string>;
using Properties = std::vector<Property>;

class BlockState;
// States are immutable and shared; the control block counts references atomically.
using BlockStateRef = std::shared_ptr<const BlockState>;

// What a block is: a namespaced name plus ordered text properties. Equality is
// order-sensitive and starts with the hash computed once at construction.
class BlockState {
    struct Key {};  // keeps construction to the factories below

  public:
    BlockState(Key, std::string name, Properties properties);

    // The state with this name and these properties, unchecked and in the given order.
    static BlockStateRef create(std::string name, Properties properties);
    // Pairs in the map's iteration order, that is sorted by key.
    static BlockStateRef from_name_and_properties(std::string_view name,
                                                  const std::map<std::string, std::string>& map);
    // Parses "namespace:path[key=value,...]" or a bare name.
    static std::expected<BlockStateRef, std::string> from_string(std::string_view text);
    // Derives a state from `base` by a difference text such as "+axis=x-waterlogged".
    static std::expected<BlockStateRef, std::string> update(const BlockState& base,
                                                            std::string_view diff);
    // The one process-wide "minecraft:air" state.
    static BlockStateRef air_arc();

    const std::string& name() const { return name_; }
    const Properties& properties() const { return properties_; }
    std::uint64_t hash() const { return hash_; }
    // Decided once at construction: readers ask it per run or per block.
    bool is_air() const { return is_air_; }

    friend bool operator==(const BlockState& a, const BlockState& b) {
        return a.hash_ == b.hash_ && a.name_ == b.name_ && a.properties_ == b.properties_;
    }

  private:
    std::string name_;
    Properties properties_;
    std::uint64_t hash_;
    bool is_air_;
};

inline bool is_air(const BlockState& state) {
    return state.is_air();
}

// Hashing and equality by content, for maps keyed by shared states.
struct BlockStateRefHash {
    std::size_t operator()(const BlockStateRef& state) const { return state->hash(); }
};
struct BlockStateRefEqual {
    bool operator()(const BlockStateRef& a, const BlockStateRef& b) const {
        return a == b || *a == *b;
    }
};

}  // namespace qubra
