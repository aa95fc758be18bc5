#!/usr/bin/env python3
"""Fails when an include of the core or the binding runs the wrong way.

Reads the `#include "..."` lines of core/src and python_bindings/src and reports:
- a unit (a header with its source file) that includes, directly or round a loop, a unit that
  includes it back;
- an include from one part into a part it may not depend on (the table below, drawn the same
  in docs/architecture.md).
Usage: python3 scripts/check_includes.py [ROOT]; exits 1 with one line per fault.
"""

from __future__ import annotations

import re
import sys
from pathlib import Path

CORE = "core/src"
BINDING = "python_bindings/src"

# What each part may include besides itself. A format folder ("format") may include only its
# own folder among the formats; only the format table includes the format folders.
LOWER = ("common", "io", "nbt", "store")
ALLOWED: dict[str, set[str]] = {
    "common": set(),
    "io": {"common"},
    "nbt": {"common", "io"},
    "store": {"common"},
    "stream": {"common", "io", "nbt", "store"},
    "decoded": {"common", "stream"},
    "format base": {*LOWER, "stream", "decoded"},
    "format": {*LOWER, "stream", "decoded", "format base"},
    "detect": {*LOWER, "stream", "decoded", "format base"},
    "format table": {*LOWER, "stream", "decoded", "format base", "format", "detect"},
    "binding": {*LOWER, "stream", "decoded", "format base", "format table"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def part_of(path: str) -> str:
    """The part a file (relative to the repository) belongs to."""
    if path.startswith(BINDING + "/"):
        return "binding"
    inner = path.removeprefix(CORE + "/")
    folders = inner.split("/")[:-1]
    if folders[:1] != ["formats"]:
        return folders[0]
    if len(folders) > 1:
        return "format"
    return "format table" if Path(inner).stem == "format_table" else "format base"


def unit_of(path: str) -> str:
    """A header and its source file form one unit."""
    return str(Path(path).with_suffix(""))


def resolve(root: Path, source: str, included: str) -> str | None:
    """The repository path an include names, or None for one outside the two trees."""
    for base in (Path(source).parent, Path(CORE)):
        if (root / base / included).is_file():
            return str(base / included)
    return None


def read_includes(root: Path) -> dict[str, list[str]]:
    files = sorted(
        str(path.relative_to(root))
        for tree in (CORE, BINDING)
        for path in (root / tree).rglob("*")
        if path.suffix in (".hpp", ".cpp")
    )
    includes = {}
    for source in files:
        text = (root / source).read_text(encoding="utf-8")
        named = (resolve(root, source, included) for included in INCLUDE.findall(text))
        includes[source] = [target for target in named if target is not None]
    return includes


def direction_faults(includes: dict[str, list[str]]) -> list[str]:
    faults = []
    for source, targets in includes.items():
        part = part_of(source)
        for target in targets:
            target_part = part_of(target)
            if target_part == part:
                if part == "format" and Path(source).parent != Path(target).parent:
                    faults.append(f"{source}: includes {target}, a file of another format")
            elif target_part not in ALLOWED[part]:
                faults.append(f"{source}: includes {target} ({part} may not include {target_part})")
    return faults


def unit_cycles(includes: dict[str, list[str]]) -> list[str]:
    graph: dict[str, set[str]] = {}
    for source, targets in includes.items():
        unit = unit_of(source)
        graph.setdefault(unit, set()).update(unit_of(t) for t in targets if unit_of(t) != unit)
    loops: dict[frozenset[str], list[str]] = {}
    for unit in sorted(graph):
        path = find_path(graph, unit)
        if path is not None:
            loops.setdefault(frozenset(path), path)
    return ["units include each other: " + " -> ".join(path) for path in loops.values()]


def find_path(graph: dict[str, set[str]], start: str) -> list[str] | None:
    """A loop of includes from `start` back to it, depth first; None when there is none."""
    stack = [(start, [start])]
    seen = set()
    while stack:
        unit, path = stack.pop()
        for target in sorted(graph.get(unit, ())):
            if target == start:
                return path + [start]
            if target not in seen:
                seen.add(target)
                stack.append((target, path + [target]))
    return None


def main() -> int:
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
    includes = read_includes(root)
    faults = direction_faults(includes) + unit_cycles(includes)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
