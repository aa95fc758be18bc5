"""The inputs of a conversion: files as given, folders walked for every supported extension."""

from __future__ import annotations

import os
from collections.abc import Iterator

EXTENSIONS = (".qbr", ".schem", ".schematic", ".nbt", ".litematic")


def _walk(folder: str) -> Iterator[str]:
    for root, folders, files in os.walk(folder):
        folders.sort()  # the same order on every run and every machine
        for name in sorted(files):
            if name.lower().endswith(EXTENSIONS):
                yield os.path.join(root, name)


def inputs(sources: list[str]) -> list[tuple[str, str]]:
    """``(source, output relative to the output folder)`` per input, in walk order, each source once.

    A folder's files keep their place below it; a file named directly lands at the top. The
    output keeps the source's extension (``hut.schem.npz``) so ``hut.schem`` and ``hut.nbt`` differ.
    """
    found: dict[str, str] = {}
    for given in sources:
        given = os.path.normpath(given)
        if not os.path.isdir(given):
            found.setdefault(given, os.path.basename(given) + ".npz")
            continue
        for path in _walk(given):
            found.setdefault(path, os.path.relpath(path, given) + ".npz")
    return list(found.items())
