/*
 * Works out, for a grid of 1.12 block numbers, the variant that neighbours or a tile entity give a
 * block. The neighbour rules cover stair shapes, fence, pane, wall, tripwire and chorus
 * connections, redstone wire sides, chest pairs, snowy tops, and door and double plant halves. The
 * tile entity rules cover bed, banner, skull, pot and note data. derive_legacy_variants decodes
 * each index of `visit` into x, y, z, reads its Cell through a Neighbourhood, and renumbers each
 * position whose variant is non-zero with set_variant. set_variant also keeps grid.counts in step
 * when there are counts. Tile entities are applied after the neighbour pass. Positions outside the
 * grid, and negative numbers, read as air.
 */
#include "formats/mcedit/legacy_neighbours.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "formats/mcedit/legacy_variants.hpp"

namespace qubra {

namespace {

using legacy_data::kExcepted;
using legacy_data::kFullCube;
using legacy_data::kKindMask;

// Numbered clockwise from north, so the helpers below turn by adding modulo 4. One axis is the
// even values (North, South) and the other the odd ones (East, West), and sides stores direction d
// at bit d.
enum Dir : std::uint8_t { North, East, South, West };

// Example: clockwise(West) is (3 + 1) & 3 = 0, North.
constexpr Dir clockwise(Dir d) {
    return static_cast<Dir>((d + 1) & 3);
}
constexpr Dir counter_clockwise(Dir d) {
    return static_cast<Dir>((d + 3) & 3);
}
constexpr Dir opposite(Dir d) {
    return static_cast<Dir>((d + 2) & 3);
}
constexpr bool same_axis(Dir a, Dir b) {
    return (a & 1) == (b & 1);
}

// How 1.12 data values name a horizontal direction.
constexpr std::array<Dir, 4> kStairsFacing = {East, West, South, North};
// Both tables are indexed by data & 3. kStairsFacing maps 0 to 3 to East, West, South, North; this
// one maps them to South, West, North, East.
constexpr std::array<Dir, 4> kHorizontalIndex = {South, West, North, East};  // gates, diodes, hooks

// A position as the rules see it: the game's key it stands for and its traits.
struct Cell {
    std::uint32_t game = 0;  // 0 for air, outside the box and ids the game does not know
    std::uint8_t traits = 0;
    // Starts true, so the default Cell that at returns outside the grid is air with kind None and
    // no traits.
    bool air = true;

    LegacyKind kind() const { return static_cast<LegacyKind>(traits & kKindMask); }
    // Example: game 1605 gives id 100 and data 5.
    std::uint32_t id() const { return game >> 4; }
    std::uint32_t data() const { return game & 15; }
    bool full() const { return (traits & kFullCube) != 0; }
    // A full cube fences, walls and redstone treat as solid.
    bool solid() const { return full() && (traits & kExcepted) == 0; }
};

// Data 2 to 5 face north, south, west and east; any other data value is taken as north.
Dir chest_facing(std::uint32_t data) {
    constexpr std::array<Dir, 4> kFacing = {North, South, West, East};  // data 2 to 5
    return data >= 2 && data <= 5 ? kFacing[data - 2] : North;
}

// Only the low three bits name the facing. Values other than 2 to 5 give no horizontal facing, so
// powers_towards never matches them.
std::optional<Dir> observer_facing(std::uint32_t data) {
    constexpr std::array<Dir, 4> kFacing = {North, South, West, East};  // data 2 to 5
    const std::uint32_t facing = data & 7;
    if (facing < 2 || facing > 5) return std::nullopt;
    return kFacing[facing - 2];
}

// Reads positions of the grid as Cells. It holds the numbering by reference, so it must not
// outlive it.
class Neighbourhood {
  public:
    Neighbourhood(LegacyGrid grid, const LegacyNumbering& numbering)
        : grid_(grid), numbering_(numbering) {}

    // Coordinates outside the box, and numbers below zero, give a default Cell, which is air.
    Cell at(std::int64_t x, std::int64_t y, std::int64_t z) const {
        if (x < 0 || y < 0 || z < 0 || x >= std::int64_t{grid_.width} ||
            y >= std::int64_t{grid_.height} || z >= std::int64_t{grid_.length})
            return {};
        const std::int32_t number = grid_.numbers[index(x, y, z)];
        if (number < 0) return {};
        return {numbering_.game_key_of(number), numbering_.traits_of(number), false};
    }
    // North is -z, East is +x, South is +z and West is -x.
    Cell beside(std::int64_t x, std::int64_t y, std::int64_t z, Dir d) const {
        constexpr std::array<int, 4> kDx = {0, 1, 0, -1};
        constexpr std::array<int, 4> kDz = {-1, 0, 1, 0};
        return at(x + kDx[d], y, z + kDz[d]);
    }
    // y is outermost, then z, then x, the order derive_legacy_variants decodes its indices in.
    // With width 4 and length 3, (1, 2, 2) gives (2 * 3 + 2) * 4 + 1 = 33.
    std::size_t index(std::int64_t x, std::int64_t y, std::int64_t z) const {
        return (static_cast<std::size_t>(y) * grid_.length + static_cast<std::size_t>(z)) *
                   grid_.width +
               static_cast<std::size_t>(x);
    }

  private:
    LegacyGrid grid_;
    const LegacyNumbering& numbering_;
};

// A gate attaches on the axis across its facing. Data 0 faces South, and clockwise of South is
// West, so it attaches towards East or West.
bool gate_attaches(const Cell& gate, Dir towards) {
    return gate.kind() == LegacyKind::FenceGate &&
           same_axis(clockwise(kHorizontalIndex[gate.data() & 3]), towards);
}

// Bundles the area with a position so the rules can ask for neighbours relative to it.
struct Position {
    const Neighbourhood& area;
    std::int64_t x, y, z;
    Cell beside(Dir d) const { return area.beside(x, y, z, d); }
    Cell above() const { return area.at(x, y + 1, z); }
    Cell below() const { return area.at(x, y - 1, z); }
    // One step sideways, then up or down.
    Cell beside(Dir d, int dy) const { return Position{area, x, y + dy, z}.beside(d); }
};

// Sets bit d for each direction whose neighbour `connects` accepts. For example, north and east
// give 1 + 2 = 3.
template <typename Connects>
std::uint32_t sides(const Position& at, Connects connects) {
    std::uint32_t bits = 0;
    for (const Dir d : {North, East, South, West}) {
        if (connects(at.beside(d), d)) bits |= 1u << d;
    }
    return bits;
}

// Returns 0 for straight, 1 and 2 for inner left and right, 3 and 4 for outer left and right. The
// outer test, on the stair the block faces, comes first and wins when both apply. Example: self
// data 3 faces North, and a same-half stair to its north with data 1 faces West, counter-clockwise
// of North. Unless the east neighbour is a same-half stair facing North, the shape is 3.
std::uint32_t stairs_shape(const Position& at, const Cell& self) {
    const Dir facing = kStairsFacing[self.data() & 3];
    const bool top = (self.data() & 4) != 0;
    // Stairs only join stairs of the same half, top (data & 4) or bottom.
    const auto same_half = [&](const Cell& c) {
        return c.kind() == LegacyKind::Stairs && ((c.data() & 4) != 0) == top;
    };
    const auto differs = [&](Dir side) {
        const Cell other = at.beside(side);
        return !same_half(other) || kStairsFacing[other.data() & 3] != facing;
    };
    if (const Cell back = at.beside(facing); same_half(back)) {
        const Dir back_facing = kStairsFacing[back.data() & 3];
        if (!same_axis(back_facing, facing) && differs(opposite(back_facing)))
            return back_facing == counter_clockwise(facing) ? 3 : 4;  // outer left, right
    }
    if (const Cell front = at.beside(opposite(facing)); same_half(front)) {
        const Dir front_facing = kStairsFacing[front.data() & 3];
        if (!same_axis(front_facing, facing) && differs(front_facing))
            return front_facing == counter_clockwise(facing) ? 1 : 2;  // inner left, right
    }
    return 0;
}

// A repeater counts from either end of its axis; an observer counts only when its facing equals
// the direction asked.
bool powers_towards(const Cell& c, Dir towards) {
    switch (c.kind()) {
        case LegacyKind::RedstoneWire:
        case LegacyKind::PowerSource:
        case LegacyKind::TrappedChest:
        case LegacyKind::TripwireHook:
            return true;
        case LegacyKind::Repeater:
            return same_axis(kHorizontalIndex[c.data() & 3], towards);
        case LegacyKind::Observer:
            return observer_facing(c.data()) == towards;
        default:
            return false;
    }
}

// Two bits a side: none, side or up.
std::uint32_t wire_sides(const Position& at) {
    // A solid block above stops the wire from climbing any side.
    const bool covered = at.above().solid();
    std::uint32_t bits = 0;
    for (const Dir d : {North, East, South, West}) {
        const Cell next = at.beside(d);
        std::uint32_t side = 0;
        // Side: the neighbour powers this way, or it is not solid and a wire lies one below it,
        // which the wire steps down to.
        if (powers_towards(next, d) ||
            (!next.solid() && at.beside(d, -1).kind() == LegacyKind::RedstoneWire)) {
            side = 1;
        } else if (!covered && next.full() && at.beside(d, 1).kind() == LegacyKind::RedstoneWire) {
            side = next.solid() ? 2 : 1;
        }
        // Example: up on East (d = 1) sets 2 << 2 = 8.
        bits |= side << (2 * d);
    }
    return bits;
}

// The result is always above 0, so every visited wall is renumbered. North and south with air
// above give 1 + 5 = 6. No connection gives 1 + 16 = 17, since a lone post is not straight.
std::uint32_t wall_variant(const Position& at) {
    const std::uint32_t bits = sides(at, [](const Cell& c, Dir d) {
        return c.kind() == LegacyKind::Wall || gate_attaches(c, d) || c.solid();
    });
    const bool straight = bits == (1u << North | 1u << South) || bits == (1u << East | 1u << West);
    const bool up = !straight || !at.above().air;
    return 1 + (bits | (up ? 16u : 0u));
}

// Bits 0 to 3 are chorus to the sides, 16 above and 32 below; end stone counts only below.
std::uint32_t chorus_sides(const Position& at) {
    const auto chorus = [](const Cell& c) {
        return c.kind() == LegacyKind::ChorusPlant || c.kind() == LegacyKind::ChorusFlower;
    };
    std::uint32_t bits = sides(at, [&](const Cell& c, Dir) { return chorus(c); });
    if (chorus(at.above())) bits |= 16;
    if (const Cell down = at.below(); chorus(down) || down.kind() == LegacyKind::EndStone)
        bits |= 32;
    return bits;
}

// Gives 1 when a chest of the same id and facing stands clockwise of the facing, 2 when it stands
// counter-clockwise, and 0 otherwise. With matches on both sides, 1 is taken.
std::uint32_t chest_type(const Position& at, const Cell& self) {
    const Dir facing = chest_facing(self.data());
    const auto pairs = [&](Dir d) {
        const Cell other = at.beside(d);
        return other.id() == self.id() && !other.air && chest_facing(other.data()) == facing;
    };
    if (pairs(clockwise(facing))) return 1;
    if (pairs(counter_clockwise(facing))) return 2;
    return 0;
}

// The variant the neighbours give a position; 0 where they change nothing.
std::uint32_t neighbour_variant(const Position& at, const Cell& self) {
    switch (self.kind()) {
        case LegacyKind::Stairs:
            return stairs_shape(at, self);
        case LegacyKind::WoodFence:
        case LegacyKind::NetherFence:
            // Wooden and nether fences join only their own kind, plus gates and solid cubes.
            return sides(at, [&](const Cell& c, Dir d) {
                return c.kind() == self.kind() || gate_attaches(c, d) || c.solid();
            });
        case LegacyKind::Pane:
            // Glass is excepted from solid, but panes still join it, provided it is a full cube.
            return sides(at, [](const Cell& c, Dir) {
                return c.kind() == LegacyKind::Pane ||
                       (c.full() && (c.solid() || c.kind() == LegacyKind::Glass));
            });
        case LegacyKind::Wall:
            return wall_variant(at);
        case LegacyKind::RedstoneWire:
            return wire_sides(at);
        case LegacyKind::Tripwire:
            // A hook joins only when it faces back towards the wire: the neighbour to the north (d
            // North) must face South.
            return sides(at, [](const Cell& c, Dir d) {
                return c.kind() == LegacyKind::Tripwire ||
                       (c.kind() == LegacyKind::TripwireHook &&
                        kHorizontalIndex[c.data() & 3] == opposite(d));
            });
        case LegacyKind::ChorusPlant:
            return chorus_sides(at);
        case LegacyKind::Chest:
        case LegacyKind::TrappedChest:
            return chest_type(at, self);
        case LegacyKind::Snowy:
            return at.above().kind() == LegacyKind::Snow ? 1 : 0;
        case LegacyKind::Door: {
            // Each half keeps half of the door's data: the other half's data comes along.
            const bool upper = (self.data() & 8) != 0;
            const Cell other = upper ? at.below() : at.above();
            // No variant when the other half is missing, of another id, or the same half.
            if (other.air || other.id() != self.id() || ((other.data() & 8) != 0) == upper)
                return 0;
            // 1 plus the other half's data, so data 0 to 15 give 1 to 16.
            return 1 + other.data();
        }
        case LegacyKind::DoublePlant: {
            // Only the upper half changes. It takes the lower half's low three bits, giving 1 to
            // 8.
            if ((self.data() & 8) == 0) return 0;
            const Cell lower = at.below();
            if (lower.air || lower.id() != kDoublePlantId || (lower.data() & 8) != 0) return 0;
            return 1 + (lower.data() & 7);
        }
        default:
            return 0;
    }
}

// Only Byte, Short, Int and Long are read; any other tag kind gives none.
std::optional<std::int64_t> integer_of(const NbtCompound& entity, std::string_view name) {
    const NbtValue* value = entity.find(name);
    if (value == nullptr) return std::nullopt;
    switch (value->kind) {
        case TagKind::Byte:
        case TagKind::Short:
        case TagKind::Int:
        case TagKind::Long:
            return value->integer();
        default:
            return std::nullopt;
    }
}

// Both bounds are inclusive.
std::optional<std::int64_t> in_range(std::optional<std::int64_t> value, std::int64_t low,
                                     std::int64_t high) {
    if (!value || *value < low || *value > high) return std::nullopt;
    return value;
}

// The 1.13 plant in a 1.12 pot: its item (name or number) and data, as a potted plant.
std::optional<std::uint32_t> potted_plant(const NbtCompound& pot) {
    const NbtValue* item = pot.find("Item");
    if (item == nullptr) return std::nullopt;
    // The id stays -1 when Item is neither a string nor an integer. It is refused below, together
    // with 0 and ids of 256 and above.
    std::int64_t id = -1;
    if (item->kind == TagKind::String) {
        id = game_id_of_name(std::get<std::string>(item->value));
    } else if (auto number = integer_of(pot, "Item")) {
        id = *number;
    }
    if (id <= 0 || id >= 256) return std::nullopt;
    const std::int64_t data = integer_of(pot, "Data").value_or(0) & 15;
    const auto key = static_cast<std::uint32_t>(id << 4 | data);
    const BlockStateRef* plant = game_state(key);
    // Falls back to data 0 when the exact data value has no state.
    if (plant == nullptr) plant = game_state(key & ~15u);
    if (plant == nullptr) return std::nullopt;
    std::string_view name = (*plant)->name();
    name.remove_prefix(std::string_view("minecraft:").size());
    const auto plants = legacy_data::potted_plants();
    // The result is the plant's index in the sorted list, found by binary search; a plant no pot
    // holds gives none.
    const auto found = std::lower_bound(plants.begin(), plants.end(), name);
    if (found == plants.end() || *found != name) return std::nullopt;
    return static_cast<std::uint32_t>(found - plants.begin());
}

// The variant a tile entity gives its block; 0 where it changes nothing.
std::uint32_t tile_entity_variant(const Cell& self, const NbtCompound& entity) {
    switch (self.kind()) {
        case LegacyKind::Bed:
            // Colour 0 to 15 gives 1 to 16.
            if (auto colour = in_range(integer_of(entity, "color"), 0, 15))
                return 1 + static_cast<std::uint32_t>(*colour);
            return 0;
        // Base 0 gives variant 16 and base 15 gives 1.
        case LegacyKind::Banner:
        case LegacyKind::WallBanner:
            // Banners count their base colour the other way round, as dyes do.
            if (auto base = in_range(integer_of(entity, "Base"), 0, 15))
                return 1 + static_cast<std::uint32_t>(15 - *base);
            return 0;
        case LegacyKind::Skull: {
            // Type 0 to 5 fits the low three bits and rotation the four above. Type 3 with Rot 4
            // gives 1 + (3 | 32) = 36.
            const auto type = in_range(integer_of(entity, "SkullType"), 0, 5);
            if (!type) return 0;
            const std::int64_t rotation = integer_of(entity, "Rot").value_or(0) & 15;
            return 1 + static_cast<std::uint32_t>(*type | rotation << 3);
        }
        case LegacyKind::FlowerPot:
            if (auto plant = potted_plant(entity)) return 1 + *plant;
            return 0;
        case LegacyKind::NoteBlock:
            // Notes 0 to 24 give 1 to 25.
            if (auto note = in_range(integer_of(entity, "note"), 0, 24))
                return 1 + static_cast<std::uint32_t>(*note);
            return 0;
        default:
            return 0;
    }
}

// Gives a position the number of its key with a variant.
void set_variant(LegacyGrid grid, LegacyNumbering& numbering, std::size_t index,
                 std::uint32_t variant) {
    std::int32_t& number = grid.numbers[index];
    const std::int32_t before = number;
    // The new number is looked up from the position's key and the given variant.
    number = numbering.number_of(numbering.key_of(number), variant);
    if (grid.counts == nullptr) return;
    std::vector<std::uint64_t>& counts = *grid.counts;
    // Counts move from the old number to the new one. The vector grows with zeros when the
    // numbering has just handed out a higher number.
    --counts[static_cast<std::size_t>(before)];
    if (static_cast<std::size_t>(number) >= counts.size())
        counts.resize(static_cast<std::size_t>(number) + 1, 0);
    ++counts[static_cast<std::size_t>(number)];
}

void apply_tile_entities(LegacyGrid grid, LegacyNumbering& numbering, const Neighbourhood& area,
                         const NbtValue* tile_entities) {
    // A missing or non-list tag means no tile entity variants.
    if (tile_entities == nullptr || tile_entities->kind != TagKind::List) return;
    for (const NbtValue& item : std::get<NbtList>(tile_entities->value).items) {
        if (item.kind != TagKind::Compound) continue;
        const NbtCompound& entity = item.compound();
        // Coordinates are taken relative to the grid and must lie inside it; entries outside it,
        // or without integer x, y and z, are skipped.
        const auto x = in_range(integer_of(entity, "x"), 0, std::int64_t{grid.width} - 1);
        const auto y = in_range(integer_of(entity, "y"), 0, std::int64_t{grid.height} - 1);
        const auto z = in_range(integer_of(entity, "z"), 0, std::int64_t{grid.length} - 1);
        if (!x || !y || !z) continue;
        const Cell self = area.at(*x, *y, *z);
        // Tile entities over air change nothing.
        if (self.air) continue;
        if (const std::uint32_t variant = tile_entity_variant(self, entity))
            set_variant(grid, numbering, area.index(*x, *y, *z), variant);
    }
}

}  // namespace

// Only the indices in `visit` get neighbour variants, while every tile entity is applied whatever
// `visit` holds.
void derive_legacy_variants(LegacyGrid grid, std::span<const std::uint32_t> visit,
                            LegacyNumbering& numbering, const NbtValue* tile_entities) {
    const Neighbourhood area(grid, numbering);
    const std::uint64_t row = grid.width;
    const std::uint64_t layer = row * grid.length;
    for (const std::uint32_t index : visit) {
        // The inverse of Neighbourhood::index.
        const auto x = static_cast<std::int64_t>(index % row);
        const auto z = static_cast<std::int64_t>(index / row % grid.length);
        const auto y = static_cast<std::int64_t>(index / layer);
        const Cell self = area.at(x, y, z);
        if (const std::uint32_t variant = neighbour_variant(Position{area, x, y, z}, self))
            set_variant(grid, numbering, index, variant);
    }
    // Runs after the neighbour pass, so the neighbour rules read the grid before any tile entity
    // variant is set.
    apply_tile_entities(grid, numbering, area, tile_entities);
}

}  // namespace qubra
