"""What a schematic holds, in a form two files of different formats can be compared by: as
qubra reads it, and as independent readers (nbtlib, litemapy) decode the written files."""

from __future__ import annotations

import dataclasses

import numpy as np
import qubra

AIR = {"minecraft:air", "minecraft:cave_air", "minecraft:void_air"}
# Every format qubra writes, with the suffix that names it.
TARGETS = {"SPONGE": ".schem", "MOJANG": ".nbt", "LITEMATICA": ".litematic", "QBR": ".qbr"}
# QBR stores blocks alone.
CARRIES_CONTENTS = {"SPONGE", "MOJANG", "LITEMATICA"}


def state_key(name, properties):
    """A state as (name, sorted properties): formats keep properties in their own order."""
    return str(name), tuple(sorted((str(key), str(value)) for key, value in properties))


def text_key(text):
    """The state_key of a text such as "minecraft:stairs[facing=east,half=top]"."""
    name, _, rest = text.partition("[")
    pairs = [pair.split("=", 1) for pair in rest.rstrip("]").split(",") if pair.strip()]
    return state_key(name.strip(), [(key.strip(), value.strip()) for key, value in pairs])


@dataclasses.dataclass
class Summary:
    format: str
    size: tuple
    blocks: dict  # position relative to the box's minimum -> state_key, air left out
    block_entities: list  # sorted (relative position, id)
    entities: list  # sorted (id, relative position rounded to 1/1000)


def summary(source):
    """What qubra reads from ``source``, positions relative to the box's minimum corner."""
    with qubra.open(source) as reader:
        box = reader.boundary()
        low = (box.min_x(), box.min_y(), box.min_z())
        positions, indices, palette = reader.read_sparse()
        keys = [state_key(state.name(), state.properties()) for state in palette]
        blocks = {
            tuple(int(c) - o for c, o in zip(position, low)): keys[index]
            for position, index in zip(positions.tolist(), indices.tolist())
            if keys[index][0] not in AIR
        }
        block_entities = sorted(
            (tuple(c - o for c, o in zip(entry.position, low)), entry.id) for entry in reader.block_entities()
        )
        entities = sorted(
            (entry.id, tuple(round(c - o, 3) for c, o in zip(entry.position, low))) for entry in reader.entities()
        )
        return Summary(reader.format(), box.size(), blocks, block_entities, entities)


def expected_blocks(grid_xyz, palette):
    """The blocks of a grid whose axes run x, y, z, as summary() gives them."""
    keys = [text_key(state) if isinstance(state, str) else state_key(state.name(), state.properties())
            for state in palette]
    return {
        tuple(position): keys[index]
        for position, index in zip(np.argwhere(np.ones(grid_xyz.shape, bool)).tolist(), grid_xyz.ravel().tolist())
        if keys[index][0] not in AIR
    }


# Independent decoders of written files.


def _var_ints(raw):
    values, value, shift = [], 0, 0
    for byte in raw:
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            values.append(value)
            value = shift = 0
    return values


def sponge_blocks(root):
    """Blocks of a Sponge document parsed by nbtlib, versions 1 to 3."""
    schematic = root["Schematic"] if "Schematic" in root else root
    width, length = int(schematic["Width"]), int(schematic["Length"])
    if int(schematic["Version"]) >= 3:
        palette, data = schematic["Blocks"]["Palette"], schematic["Blocks"]["Data"]
    else:
        palette, data = schematic["Palette"], schematic["BlockData"]
    keys = {int(number): text_key(str(text)) for text, number in palette.items()}
    ids = _var_ints(np.asarray(data).astype(np.uint8).tobytes())
    return {
        (i % width, i // (width * length), (i // width) % length): keys[number]
        for i, number in enumerate(ids)
        if keys[number][0] not in AIR
    }


def structure_blocks(root):
    """Blocks of a structure document parsed by nbtlib."""
    palette = root["palette"] if "palette" in root else root["palettes"][0]
    keys = [state_key(entry["Name"], entry.get("Properties", {}).items()) for entry in palette]
    return {
        tuple(int(c) for c in entry["pos"]): keys[int(entry["state"])]
        for entry in root["blocks"]
        if keys[int(entry["state"])][0] not in AIR
    }


def litematica_blocks(path):
    """Blocks of a Litematica file as litemapy loads it, relative to the box of all regions."""
    import litemapy
    import nbtlib

    root = nbtlib.load(str(path))
    for region in root["Regions"].values():
        # litemapy refuses the ids of entities from before namespaces (an MCEdit file's
        # "MinecartChest"), which a converted file keeps as its source named them.
        region["Entities"] = nbtlib.List[nbtlib.Compound](
            [entity for entity in region["Entities"] if ":" in str(entity.get("id", ""))])
    schematic = litemapy.Schematic.from_nbt(root)
    regions = list(schematic.regions.values())
    low = [min(getattr(region, f"min_schem_{axis}")() for region in regions) for axis in "xyz"]
    found = {}
    for region in regions:
        for x, y, z in region.block_positions():
            state = region[x, y, z]
            if state.id not in AIR:
                at = (region.x + x - low[0], region.y + y - low[1], region.z + z - low[2])
                found[at] = state_key(state.id, state.properties())
    return found


def independent_blocks(path, key):
    """The blocks of a written file as a reader other than qubra decodes them; None for QBR."""
    if key == "LITEMATICA":
        return litematica_blocks(path)
    if key == "QBR":
        return None
    import nbtlib

    root = nbtlib.load(str(path))
    return sponge_blocks(root) if key == "SPONGE" else structure_blocks(root)
