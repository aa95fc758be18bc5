"""Every part of qubra's API with its types spelled out; `mypy --strict` checks it.

Run it from the checkout: python examples/typed_usage.py
"""

from __future__ import annotations

import io
import pathlib
from typing import TYPE_CHECKING, Any

import numpy as np
import numpy.typing as npt

import qubra
import qubra.nbt
from qubra.nbt import Compound, Double, Int, List, Short, Tag

if TYPE_CHECKING:
    from qubra import Metadata, PyBlock, PyBlockState, PyBoundary

SAMPLE = pathlib.Path(__file__).with_name("hut.schem")


def describe(box: PyBoundary) -> str:
    low, high = box.min(), box.max()
    corners = (low.x(), low.y(), low.z()), (high.x(), high.y(), high.z())
    numbers: npt.NDArray[np.float64] = box.to_numpy()
    return f"{box.size()} from {corners[0]} to {corners[1]} ({numbers.sum():.0f})"


def state_text(state: PyBlockState) -> str:
    pairs = ",".join(f"{key}={value}" for key, value in state.properties())
    return f"{state.name()}[{pairs}]" if pairs else state.id()


def first_blocks(reader: qubra.QubraReader) -> list[PyBlock]:
    blocks: list[PyBlock] = []
    for bulk in reader.iter_bulks():
        blocks.extend(bulk[: reader.BULK_SIZE - len(blocks)])
    return blocks


def furnished_hut() -> bytes:
    """The sample with a chest, a pig and biomes added, as a Sponge version 3 document."""
    root = qubra.nbt.load(SAMPLE)
    schematic = root["Schematic"]
    width, height, length = (int(schematic[axis]) for axis in ("Width", "Height", "Length"))
    items = List([Compound(Slot=qubra.nbt.Byte(0), id="minecraft:apple", count=Int(3))],
                 Tag.COMPOUND)
    chest = Compound(Pos=np.array([1, 0, 1], dtype=np.int32), Id="minecraft:chest",
                     Data=Compound(Items=items))
    schematic["Blocks"]["BlockEntities"] = List([chest], Tag.COMPOUND)
    pig = Compound(Pos=List([Double(2.5), Double(1.0), Double(2.5)], Tag.DOUBLE),
                   Id="minecraft:pig", Data=Compound(Health=Short(10)))
    schematic["Entities"] = List([pig], Tag.COMPOUND)
    schematic["Biomes"] = Compound(
        Palette=Compound({"minecraft:plains": Int(0)}),
        Data=np.zeros(width * height * length, dtype=np.int8),
    )
    return qubra.nbt.dumps(root)


def contents(data: bytes) -> str:
    with qubra.open(data) as reader:
        metadata: Metadata = reader.metadata()
        offset: tuple[int, int, int] | None = metadata["offset"]
        extra: Compound = metadata["extra"]
        chests: list[tuple[tuple[int, int, int], list[str]]] = [
            (entry.position, [str(item["id"]) for item in entry.data.get("Items", [])])
            for entry in reader.block_entities()
            if entry.id == "minecraft:chest"
        ]
        mobs: list[tuple[str, tuple[float, float, float]]] = [
            (entity.id, entity.position) for entity in reader.entities()
        ]
        biomes, names = reader.read_biomes(order="yzx")
        grid: npt.NDArray[np.unsignedinteger[Any]] = biomes
    return f"{metadata['format']} {offset} {sorted(extra)} {chests} {mobs} {grid.shape} {names}"


def main() -> None:
    data = SAMPLE.read_bytes()
    with qubra.open(SAMPLE) as reader:
        key: str | None = reader.format()
        print(qubra.__version__, key, describe(reader.boundary()))
        for block in first_blocks(reader)[:3]:
            position = block.position()
            print(position.x(), position.y(), position.z(), state_text(block.state()))
    with qubra.open(str(SAMPLE)) as reader:
        everything: list[PyBlock] = reader.read_full()
    with qubra.open(data) as reader:
        grid, palette = reader.read_dense(order="yzx", dtype=np.uint16, max_bytes=None, layer=0)
    with qubra.open(io.BytesIO(data)) as reader:
        positions, indices, sparse_palette = reader.read_sparse(dtype=None)
    reader = qubra.open(data)
    reader.close()
    print(len(everything), grid.shape, len(palette), positions.shape, indices.dtype, len(sparse_palette))
    print(contents(furnished_hut()))


def write_copies(folder: pathlib.Path) -> list[str]:
    losses: list[str] = qubra.convert(SAMPLE, folder / "hut.litematic", compresslevel=9)
    losses += qubra.convert(SAMPLE.read_bytes(), io.BytesIO(), format="MOJANG", version=None)
    with qubra.open(SAMPLE) as reader:
        grid, palette = reader.read_dense(order="zyx")
        chests: list[qubra.BlockEntity] = reader.block_entities()
        metadata: qubra.Metadata = reader.metadata()
    losses += qubra.write(folder / "hut.qbr", grid, palette, order="zyx", block_entities=chests,
                          metadata=metadata, data_version=3465)
    floor = np.zeros((16, 16, 16), dtype=np.uint8)
    floor[:, 0, :] = 1
    entity = {"position": (8.5, 1.0, 8.5), "id": "minecraft:armor_stand", "data": {}}
    losses += qubra.write(folder / "floor.schem", floor, ["minecraft:air", "minecraft:stone"],
                          origin=(0, 64, 0), entities=[entity])
    return losses


if __name__ == "__main__":
    main()
