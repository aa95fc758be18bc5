"""Prints the box of a schematic and how many blocks of each state it holds."""

import collections
import pathlib
import sys

import qubra

path = sys.argv[1] if len(sys.argv) > 1 else str(pathlib.Path(__file__).with_name("hut.schem"))
with qubra.open(path) as reader:
    print(reader.boundary())
    counts = collections.Counter()
    for bulk in reader.iter_bulks():
        counts.update(str(block.state()) for block in bulk)
for state, count in counts.most_common():
    print(f"{count:6}  {state}")
