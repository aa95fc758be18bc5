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
        grid, palette = reader.read_dense(order="yzx", dtype=np.uint16, max_bytes=None, layer=0)
    with qubra.open(io.BytesIO(data)) as reader:
        positions, indices, sparse_palette = reader.read_sparse(dtype=None)
    reader = qubra.open(data)
    reader.close()
    print(len(everything), grid.shape, len(palette), positions.shape, indices.dtype, len(sparse_palette))


if __name__ == "__main__":
    main()
