"""Fast reading of Minecraft schematics with a C++ core, and writing them.

Reads qubra's own QBR format, Sponge schematics (versions 1 to 3), the game's structure
files, Litematica files, legacy MCEdit / Schematica files and Bedrock's structure files,
gzip-compressed or as plain NBT, from a path, bytes or a binary file object::

    import qubra

    with qubra.open("hut.schem") as reader:
        print(reader.boundary(), reader.format())
        for bulk in reader.iter_bulks():
            for block in bulk:
                print(block.position(), block.state())

``read_dense()`` and ``read_sparse()`` hand every block over as NumPy arrays instead.
``metadata()``, ``block_entities()`` and ``entities()`` tell what the file holds beside its
blocks, at any time inside the ``with`` block, without consuming blocks.
``inflate_library()`` names the library this build inflates with, for bug reports.

``convert(source, dest)`` turns any of them into a Sponge schematic, a structure file, a
Litematica file or QBR, and Bedrock's structure files into Bedrock's structure files (block
states are not translated between the editions); ``write(dest, grid, palette)`` writes one
from a NumPy grid of palette indices; both return what the target format could not carry.
``regions="source"`` writes a Litematica target with the regions of a Litematica source
instead of one.
"""

from importlib import metadata as _metadata
from typing import TYPE_CHECKING

from ._core import QubraReader, inflate_library, open
# "as" marks them public for type checkers, which otherwise go by __all__ alone.
from ._writing import convert as convert
from ._writing import write as write
from .contents import BlockEntity as BlockEntity
from .contents import Entity as Entity

if TYPE_CHECKING:
    # Types of the values the reader returns; they are not module members at run time.
    from ._core import PyBlock as PyBlock
    from ._core import PyBlockPosition as PyBlockPosition
    from ._core import PyBlockState as PyBlockState
    from ._core import PyBoundary as PyBoundary
    from .contents import Metadata as Metadata
    from .contents import Region as Region

# BlockEntity, Entity, convert and write are public too; __all__ keeps the two names it has
# always held.
__all__ = ["open", "QubraReader"]
__version__: str = _metadata.version("qubra")

del TYPE_CHECKING, _metadata
