"""The inputs of a run: files as given, folders walked for every supported extension."""

from __future__ import annotations

import functools
import os
from collections.abc import Callable, Iterator

EXTENSIONS = (".qbr", ".schem", ".schematic", ".nbt", ".litematic", ".mcstructure")


def _walk(folder: str) -> Iterator[str]:
    for root, folders, files in os.walk(folder):
        folders.sort()  # the same order on every run and every machine
        for name in sorted(files):
            if name.lower().endswith(EXTENSIONS):
                yield os.path.join(root, name)


def files(sources: list[str]) -> list[str]:
    """Every input of ``sources`` in walk order: a file as given (even twice), a folder's files walked."""
    found: list[str] = []
    for given in sources:
        found.extend(_walk(given) if os.path.isdir(given) else [given])
    return found


def _appended(path: str, suffix: str) -> str:
    return path + suffix


def _replaced(path: str, suffix: str) -> str:
    return os.path.splitext(path)[0] + suffix


def _named(sources: list[str], name: Callable[[str], str]) -> dict[str, str]:
    found: dict[str, str] = {}
    for given in sources:
        given = os.path.normpath(given)
        if not os.path.isdir(given):
            found.setdefault(given, name(os.path.basename(given)))
            continue
        for path in _walk(given):
            found.setdefault(path, name(os.path.relpath(path, given)))
    return found


def _mirrored(paths: list[str], name: Callable[[str], str]) -> dict[str, str]:
    absolute = {path: os.path.abspath(path) for path in paths}
    root = os.path.commonpath([os.path.dirname(path) for path in absolute.values()])
    return {path: name(os.path.relpath(absolute[path], root)) for path in paths}


def _distinct(found: dict[str, str]) -> bool:
    return len(set(found.values())) == len(found)


def inputs(sources: list[str], suffix: str = ".npz", replace: bool = False) -> list[tuple[str, str]]:
    """``(source, output relative to the output folder)`` per input, in walk order, each source once.

    A folder's files keep their place below it; a file named directly lands at the top. When
    two inputs would land on the same output, every output of the run mirrors its input's path
    below the inputs' common folder instead. The output keeps the source's extension before
    ``suffix`` (``hut.schem.npz``) so ``hut.schem`` and ``hut.nbt`` differ; with ``replace``,
    ``suffix`` takes the extension's place (``hut.litematic``) unless that makes two outputs
    one, when the run keeps the extensions after all.
    """
    namings = [_replaced, _appended] if replace else [_appended]
    for naming in namings:
        name = functools.partial(naming, suffix=suffix)
        found = _named(sources, name)
        if _distinct(found):
            break
        found = _mirrored(list(found), name)
        if _distinct(found):
            break
    return list(found.items())
