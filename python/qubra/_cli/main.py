"""``qubra``: the command line's arguments and the command each one runs."""

from __future__ import annotations

import argparse
import os
import sys

from .convert_job import TARGETS, Options
from .dask_runner import DaskUnavailable
from .pipe import detach_stdout

ORDERS = ("xyz", "xzy", "yxz", "yzx", "zxy", "zyx")


def cores() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # not offered on every system
        return os.cpu_count() or 1


def positive(text: str) -> int:
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be at least 1, not {value}")
    return value


def parser() -> argparse.ArgumentParser:
    from qubra import __version__

    top = argparse.ArgumentParser(prog="qubra", description="Read Minecraft schematics: what is in them, "
                                  "material lists, and conversion to NumPy arrays or other formats.")
    top.add_argument("--version", action="version", version=f"qubra {__version__}")
    commands = top.add_subparsers(dest="command", required=True, metavar="COMMAND")
    common = argparse.ArgumentParser(add_help=False)
    common.add_argument("-q", "--quiet", action="store_true",
                        help="no progress and no summary; failed inputs are still reported")
    walked = "files, or folders walked for .qbr, .schem, .schematic, .nbt and .litematic files"

    info = commands.add_parser("info", help="format, box, blocks, states and sizes of each file", parents=[common],
                               description="Format, box, blocks, distinct states, sizes and read time of each file.")
    info.add_argument("files", nargs="+", metavar="FILE", help=walked)
    info.add_argument("--json", action="store_true", help="a JSON list, one object per file")

    count = commands.add_parser("count", help="the material list, largest count first", parents=[common],
                                description="The material list of the files together, largest count first.")
    count.add_argument("files", nargs="+", metavar="FILE", help=walked)
    style = count.add_mutually_exclusive_group()
    style.add_argument("--csv", dest="style", action="store_const", const="csv", help="CSV with a header line")
    style.add_argument("--json", dest="style", action="store_const", const="json", help="a JSON list")
    count.add_argument("--by", choices=("name", "state"), default="name",
                       help="block name with the properties dropped (default), or the full state")

    convert = commands.add_parser(
        "convert", help="each input to a .npz or another schematic format, with index.jsonl", parents=[common],
        description="Each input to OUTDIR/<path below SRC>.npz: the grid (or positions and indices), the "
                    "palette as texts, the box and the format; one line per input in OUTDIR/index.jsonl. "
                    "With --to, each input to a schematic of that format instead, named with its suffix "
                    "(hut.nbt to hut.schem), its index line listing what the format could not carry. "
                    "When two inputs would write the same output, every output mirrors its input's path "
                    "below the inputs' common folder. Exits non-zero when any input failed.")
    convert.add_argument("sources", nargs="+", metavar="SRC", help=walked)
    convert.add_argument("-o", "--output", required=True, metavar="OUTDIR")
    convert.add_argument("--to", choices=tuple(TARGETS), default="npz",
                         help="npz (the default): NumPy arrays; schem: Sponge version 3; schem2: Sponge "
                              "version 2; nbt: structure file; litematic: Litematica; qbr: QBR; "
                              "mcstructure: Bedrock structure (from Bedrock structures only)")
    # Their defaults are filled in later, so that giving one with another --to is refused.
    convert.add_argument("--order", choices=ORDERS, help="the grid's axes, first to last")
    convert.add_argument("--dtype", choices=("auto", "uint8", "uint16", "uint32"),
                         help="of the palette indices; auto picks the smallest that holds them")
    convert.add_argument("--sparse", action="store_true", help="positions and indices instead of a grid")
    convert.add_argument("--jobs", type=positive, default=cores(), metavar="N",
                         help="worker processes (default: the number of cores)")
    convert.add_argument("--dask", metavar="ADDRESS", help="a Dask scheduler's address, or 'local' for a "
                         "LocalCluster of --jobs workers (needs pip install 'qubra[dask]')")
    convert.add_argument("--force", action="store_true", help="also redo inputs whose output is up to date")
    return top


def run(arguments: argparse.Namespace) -> int:
    if arguments.command == "info":
        from . import info

        return info.run(arguments.files, arguments.json, arguments.quiet)
    if arguments.command == "count":
        from . import count

        return count.run(arguments.files, arguments.by, arguments.style or "text", arguments.quiet)
    from . import convert

    dtype = None if arguments.dtype in (None, "auto") else arguments.dtype
    options = Options(arguments.order or "xyz", dtype, arguments.sparse, arguments.to)
    return convert.run(arguments.sources, arguments.output, options, jobs=arguments.jobs,
                       dask=arguments.dask, force=arguments.force, quiet=arguments.quiet)


def main(argv: list[str] | None = None) -> int:
    top = parser()
    arguments = top.parse_args(argv)
    if arguments.command == "convert" and arguments.to != "npz":
        given = [option for option, value in (("--order", arguments.order), ("--dtype", arguments.dtype),
                                              ("--sparse", arguments.sparse)) if value]
        if given:
            top.error(f"{', '.join(given)}: only for --to npz")
    status = 0
    try:
        status = run(arguments)
        sys.stdout.flush()  # here, where a closed pipe is still caught, not at exit
    except DaskUnavailable as error:
        print(f"qubra: {error}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        return 130
    except BrokenPipeError:
        # Output piped into a reader that stopped early (head) is no failure: the commands
        # handle it where they write; this is the last resort.
        detach_stdout()
    return status


def entry() -> None:
    sys.exit(main())
