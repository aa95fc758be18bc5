"""Compressed and decompressed sizes of a file, without decompressing it."""

from __future__ import annotations

import os

GZIP_MAGIC = b"\x1f\x8b"


def file_sizes(path: str) -> tuple[int, int | None]:
    """The size on disk and, for gzip, the size its trailer records (modulo 4 GiB, of the last member)."""
    with open(path, "rb") as handle:
        compressed = os.fstat(handle.fileno()).st_size
        if compressed < 18 or handle.read(2) != GZIP_MAGIC:
            return compressed, None
        handle.seek(-4, os.SEEK_END)
        return compressed, int.from_bytes(handle.read(4), "little")
