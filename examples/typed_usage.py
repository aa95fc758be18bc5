"""Every part of qubra's API with its types spelled out; `mypy --strict` checks it.

Run it from the checkout: python examples/typed_usage.py
"""

from __future__ import annotations

import io
import pathlib
from typing import TYPE_CHECKING

import numpy as np
import numpy.typing as npt

import qubra

if TYPE_CHECKING:
    from qubra import PyBlock, PyBlockState, PyBoundary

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
        grid, palette = reader.read_dense(order="yzx", dtype=np.uint16, max_bytes=None)
    with qubra.open(io.BytesIO(data)) as reader:
        positions, indices, sparse_palette = reader.read_sparse(dtype=None)
    reader = qubra.open(data)
    reader.close()
    print(len(everything), grid.shape, len(palette), positions.shape, indices.dtype, len(sparse_palette))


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
