"""Replaces one "## HEADING" section of bench/RESULTS.md with standard input, in place (or
appends it when the file has no such section), so that one part of the benchmark can be rerun
without the others.

Usage: python replace_section.py HEADING < section.md
"""

import pathlib
import sys

RESULTS = pathlib.Path(__file__).resolve().parent / "RESULTS.md"


def main():
    heading = f"## {sys.argv[1]}"
    section = sys.stdin.read().rstrip("\n").splitlines()
    lines = RESULTS.read_text().splitlines() if RESULTS.exists() else []
    if heading not in lines:
        lines += [""] + section if lines else section
    else:
        start = lines.index(heading)
        end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("## ")), len(lines))
        lines[start:end] = section + ([""] if end < len(lines) else [])
    RESULTS.write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
