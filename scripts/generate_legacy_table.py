"""Writes the C++ table of numeric block ids (1.12 and before) to today's block states.

The data comes from PrismarineJS minecraft-data, pinned as a build dependency: the 1.12 to
1.13 mapping (pc/common/legacy.json, after WorldEdit's legacy table), the 1.13.2 block
definitions with their properties and defaults, their collision shapes and the 1.12 block
names. The mapping has known flaws, corrected here:
- stairs entries name a shape (the oak stairs even `outer_right`): in 1.12 the shape came
  from the neighbours, so every entry is `straight` and the reader derives the real one;
- entries leave properties out (waterlogged and others): they take the block's default;
- integer properties come as a count of values alone: they count from 0, or from 1 for
  the few that do (snow layers, repeater delay, leaf distance, eggs, pickles);
- a dozen ids (chests, furnaces, ladders, torches, ...) have no entry for data 0, which the
  reader falls back to: it gets the block's 1.12 default state (see default_data).

Usage: generate_legacy_table.py OUTPUT.cpp [DATA_DIR]
DATA_DIR is minecraft-data's folder holding pc/; found through the installed package when
not given.
"""

import json
import pathlib
import sys

KEYS = 256 * 16  # id * 16 + data for the ids a Blocks byte holds

# Kinds whose state 1.12 derived from neighbours or tile entities; the numbers are
# LegacyKind in legacy_block_table.hpp.
KINDS = [
    "none", "stairs", "wood_fence", "nether_fence", "fence_gate", "pane", "wall",
    "redstone_wire", "repeater", "observer", "power_source", "tripwire", "tripwire_hook",
    "chorus_plant", "chorus_flower", "end_stone", "chest", "trapped_chest", "snowy", "snow",
    "door", "double_plant", "bed", "banner", "wall_banner", "skull", "flower_pot", "note_block",
    "glass",
]
FULL_BIT = 0x40  # a full cube: the solid faces fences, panes and walls attach to
EXCEPTED_BIT = 0x80  # a full cube that 1.12 would not attach fences and walls to

POWER_SOURCES = {
    "redstone_torch", "redstone_wall_torch", "lever", "redstone_block", "daylight_detector",
    "detector_rail", "comparator", "trapped_chest", "tripwire_hook",
}
EXCEPTED = {
    "glass", "glowstone", "ice", "sea_lantern", "beacon", "piston", "sticky_piston",
    "piston_head", "barrier", "melon", "pumpkin", "carved_pumpkin", "jack_o_lantern", "cauldron",
}


def data_dir():
    import minecraft_data  # the pinned package

    root = pathlib.Path(minecraft_data.__file__).parent
    found = sorted(root.rglob("pc/common/legacy.json"))
    if not found:
        sys.exit("minecraft-data has no pc/common/legacy.json")
    return found[0].parent.parent.parent


def parse_state(text):
    name, _, rest = text.partition("[")
    props = dict(p.split("=", 1) for p in rest.rstrip("]").split(",") if p)
    return name.removeprefix("minecraft:"), props


# Integer properties the data gives only a count of values for, where they do not start at 0.
ONE_BASED = {"layers", "delay", "distance", "eggs", "pickles"}


def values_of(state):
    if state["type"] == "bool":
        return ["true", "false"]
    if "values" not in state:  # an int property listed by its count alone
        first = 1 if state["name"] in ONE_BASED else 0
        return [str(first + i) for i in range(state["num_values"])]
    return [str(v) for v in state["values"]]


def state_index(block, props):
    """The state's position among the block's states: the first property changes slowest."""
    index = 0
    for state in block.get("states", []):
        values = values_of(state)
        index = index * len(values) + values.index(props[state["name"]])
    return index


def defaults_of(block):
    index = block["defaultState"] - block["minStateId"]
    props = {}
    for state in reversed(block.get("states", [])):
        values = values_of(state)
        props[state["name"]] = values[index % len(values)]
        index //= len(values)
    return props


def corrected(name, props, block):
    """The full, sorted properties of a mapping entry, flaws of the data corrected."""
    full = defaults_of(block)
    full.update(props)
    if name.endswith("_stairs"):
        full["shape"] = "straight"
    for state in block.get("states", []):
        if full[state["name"]] not in values_of(state):
            sys.exit(f"{name}: {state['name']}={full[state['name']]} is not a value")
    if set(full) != {s["name"] for s in block.get("states", [])}:
        sys.exit(f"{name}: properties {sorted(full)} do not match the block")
    return dict(sorted(full.items()))


def kind_of(key, name):
    block_id = key >> 4
    if name.endswith("_stairs"):
        return "stairs"
    if name == "nether_brick_fence":
        return "nether_fence"
    if name.endswith("_fence"):
        return "wood_fence"
    if name.endswith("_fence_gate"):
        return "fence_gate"
    if name.endswith("glass_pane") or name == "iron_bars":
        return "pane"
    if name in ("cobblestone_wall", "mossy_cobblestone_wall"):
        return "wall"
    if name.endswith("_door") and not name.endswith("trapdoor"):
        return "door"
    if block_id == 175:
        return "double_plant"
    if block_id == 144:
        return "skull"
    if name.endswith("_bed"):
        return "bed"
    if name.endswith("_wall_banner"):
        return "wall_banner"
    if name.endswith("_banner"):
        return "banner"
    if name in ("grass_block", "podzol", "mycelium"):
        return "snowy"
    if name in ("snow", "snow_block"):
        return "snow"
    if name == "glass" or name.endswith("_stained_glass"):
        return "glass"
    if name.endswith("_button") or name.endswith("_pressure_plate") or name in POWER_SOURCES:
        return "power_source" if name not in ("trapped_chest", "tripwire_hook") else name
    simple = {
        "redstone_wire", "repeater", "observer", "tripwire", "chorus_plant", "chorus_flower",
        "end_stone", "chest", "flower_pot", "note_block",
    }
    return name if name in simple else "none"


def traits_of(key, name, props, block, shapes):
    traits = KINDS.index(kind_of(key, name))
    shape = shapes["blocks"].get(name, 0)
    if isinstance(shape, list):
        shape = shape[state_index(block, props)]
    if shape == 1:
        traits |= FULL_BIT
        if name in EXCEPTED or name.endswith("_leaves") or name.endswith("shulker_box") or (
            name.endswith("_stained_glass")
        ):
            traits |= EXCEPTED_BIT
    return traits


# Torches whose data names no wall stood upright in 1.12 (data 5), their default state.
STANDING_TORCHES = {50, 75, 76}


def default_data(block_id, listed):
    """The data value of an id's 1.12 default state, for an id listed without data 0.

    1.12 read a data value it did not know as the block's default state: for the facing
    blocks the lowest listed value (north), for the nether portal axis x, the torches upright.
    """
    return 5 if block_id in STANDING_TORCHES else min(listed)


def fill_data_zero(text_of_key, traits):
    """Gives data 0 of each id listed without it the entry of the block's default state."""
    for block_id in range(KEYS // 16):
        base = block_id * 16
        listed = [data for data in range(16) if text_of_key[base + data]]
        if not listed or 0 in listed:
            continue
        source = base + default_data(block_id, listed)
        if not text_of_key[source]:
            sys.exit(f"{block_id}: the default data value {source - base} is not listed")
        text_of_key[base] = text_of_key[source]
        traits[base] = traits[source]


def cpp_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def rows(values, per_line):
    return "\n".join(
        "    " + " ".join(f"{v}," for v in values[i : i + per_line])
        for i in range(0, len(values), per_line)
    )


def generate(root):
    pc = root / "pc"
    legacy = json.loads((pc / "common" / "legacy.json").read_text())["blocks"]
    blocks = {b["name"]: b for b in json.loads((pc / "1.13.2" / "blocks.json").read_text())}
    shapes = json.loads((pc / "1.13.2" / "blockCollisionShapes.json").read_text())
    old_blocks = json.loads((pc / "1.12" / "blocks.json").read_text())

    texts, text_of_key, traits = [], [0] * KEYS, [0] * KEYS
    index_of_text = {}
    for key_text, state_text in legacy.items():
        block_id, data = (int(number) for number in key_text.split(":"))
        key = block_id * 16 + data
        if not 0 <= key < KEYS:
            sys.exit(f"legacy key {key_text} out of range")
        name, props = parse_state(state_text)
        if name not in blocks:
            sys.exit(f"{key_text}: {name} is not a 1.13.2 block")
        props = corrected(name, props, blocks[name])
        text = "minecraft:" + name
        if props:
            text += "[" + ",".join(f"{k}={v}" for k, v in props.items()) + "]"
        if text not in index_of_text:
            index_of_text[text] = len(texts)
            texts.append(text)
        text_of_key[key] = index_of_text[text] + 1
        traits[key] = traits_of(key, name, props, blocks[name], shapes)
    fill_data_zero(text_of_key, traits)

    ids_by_name = sorted((b["name"], b["id"]) for b in old_blocks if 0 <= b["id"] < 256)
    potted = sorted(n.removeprefix("potted_") for n in blocks if n.startswith("potted_"))
    kinds = ", ".join(f"{k}={i}" for i, k in enumerate(KINDS))
    return f"""// Generated by scripts/generate_legacy_table.py from PrismarineJS minecraft-data; do not edit.
// Kinds: {kinds}.
#include "formats/mcedit/legacy_block_table.hpp"

namespace qubra::legacy_data {{

const std::array<std::string_view, {len(texts)}> kTexts = {{
{rows([cpp_string(t) for t in texts], 1)}
}};

const std::array<std::uint16_t, {KEYS}> kTextOfKey = {{
{rows(text_of_key, 16)}
}};

const std::array<std::uint8_t, {KEYS}> kTraitsOfKey = {{
{rows(traits, 16)}
}};

const std::array<IdOfName, {len(ids_by_name)}> kIdsByName = {{{{
{rows([f"{{{cpp_string(n)}, {i}}}" for n, i in ids_by_name], 4)}
}}}};

const std::array<std::string_view, {len(potted)}> kPottedPlants = {{
{rows([cpp_string(p) for p in potted], 4)}
}};

std::span<const std::string_view> texts() {{ return kTexts; }}
std::span<const std::uint16_t, {KEYS}> text_of_key() {{ return kTextOfKey; }}
std::span<const std::uint8_t, {KEYS}> traits_of_key() {{ return kTraitsOfKey; }}
std::span<const IdOfName> ids_by_name() {{ return kIdsByName; }}
std::span<const std::string_view> potted_plants() {{ return kPottedPlants; }}

}}  // namespace qubra::legacy_data
"""


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    root = pathlib.Path(sys.argv[2]) if len(sys.argv) == 3 else data_dir()
    output = pathlib.Path(sys.argv[1])
    text = generate(root)
    if not output.exists() or output.read_text() != text:
        output.write_text(text)


if __name__ == "__main__":
    main()
