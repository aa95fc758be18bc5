"""One schematic read to NumPy arrays: a grid, or positions and indices when the grid is too large."""

from __future__ import annotations

import dataclasses
from typing import Any

import numpy as np
import numpy.typing as npt

import qubra

DENSE_TOO_LARGE = "stored sparse, the grid is over the guard of read_dense"
# Indices counted at a time: bincount widens what it counts to 8 bytes an entry.
COUNT_SLICE = 1 << 20


@dataclasses.dataclass(frozen=True)
class Arrays:
    format: str | None
    box_min: tuple[int, int, int]
    box_size: tuple[int, int, int]
    palette: list[str]  # texts; palette[0] is air, also every position without a block
    grid: npt.NDArray[np.integer] | None = None
    positions: npt.NDArray[np.int32] | None = None
    indices: npt.NDArray[np.integer] | None = None
    order: str = "xyz"
    note: str | None = None

    @property
    def sparse(self) -> bool:
        return self.grid is None

    def stored(self) -> npt.NDArray[np.integer]:
        """The palette index of every position of the box (a grid) or of every block (sparse)."""
        if self.grid is not None:
            return self.grid.ravel()
        assert self.indices is not None  # sparse arrays always carry their indices
        return self.indices

    def counts(self) -> npt.NDArray[np.int64]:
        """Blocks per palette index; index 0 counts no block (the empty positions are not blocks)."""
        stored = self.stored()
        counts = np.zeros(len(self.palette), dtype=np.int64)
        for start in range(0, len(stored), COUNT_SLICE):
            counts += np.bincount(stored[start : start + COUNT_SLICE], minlength=len(self.palette))
        counts[0] = 0
        return counts

    def blocks(self) -> int:
        if self.grid is None:
            return len(self.stored())
        return int(np.count_nonzero(self.grid))


def read_arrays(path: str, *, order: str = "xyz", dtype: str | None = None, sparse: bool = False) -> Arrays:
    """Reads every block of ``path``; a grid over read_dense's guard falls back to sparse arrays."""
    # The blocks are read before the box: a failed read says why, where boundary() would not.
    with qubra.open(path) as reader:
        if not sparse:
            try:
                grid, palette = reader.read_dense(order=order, dtype=dtype)
            except MemoryError as error:
                note = f"{DENSE_TOO_LARGE}: {error}"  # refused before reading: the reader goes on
            else:
                return _arrays(reader, palette, order, grid=grid)
        positions, indices, palette = reader.read_sparse(dtype=dtype)
        return _arrays(reader, palette, order, positions=positions, indices=indices,
                       note=None if sparse else note)


def _arrays(reader: qubra.QubraReader, palette: list[qubra.PyBlockState], order: str,
            **arrays: Any) -> Arrays:
    box = reader.boundary()
    minimum = box.min()
    return Arrays(
        format=reader.format(),
        box_min=(minimum.x(), minimum.y(), minimum.z()),
        box_size=box.size(),
        palette=[str(state) for state in palette],
        order=order,
        **arrays,
    )
