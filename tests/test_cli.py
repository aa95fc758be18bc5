"""The qubra command line: info, count and convert, checked against the Python API."""

import collections
import csv
import io
import json
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest
import qubra
from qubra._cli.main import main
from schematic_blocks import summary
from writers import Qbr, gz, structure

CORPUS_FILES = {
    "sponge/fawe__sponge3.schem": "SPONGE",
    "sponge/hcmapmaker__small.schem": "SPONGE",
    "structure/mc112__roof.nbt": "MOJANG",
    "structure/cwgt__sideways_fronthalf_degraded.nbt": "MOJANG",  # a 'palettes' list
    "litematica/ifnull__storage-facility-entrance.litematic": "LITEMATICA",  # negative region size
    "litematica/st2arch__BD002_collectionless_smart_display.litematic": "LITEMATICA",  # three regions
}
QBR = gz(Qbr().header((-2, 5, 1), (1, 6, 2)).define("minecraft:air").define("minecraft:stone")
         .define("minecraft:oak_log[axis=y]").run(4, 5).single(2).run(6, 10).bytes())
WIDE = gz(structure((60000, 60000, 1), [("minecraft:stone", {})], [((59999, 59999, 0), 0)]))


@pytest.fixture
def good(corpus, tmp_path):
    """The corpus files (linked, read in place) and a QBR file, in one folder: name -> format."""
    folder = tmp_path / "good"
    folder.mkdir()
    for name in CORPUS_FILES:
        (folder / pathlib.Path(name).parent.name).mkdir(exist_ok=True)
        (folder / name).symlink_to(corpus / name)
    (folder / "built.qbr").write_bytes(QBR)
    return folder, {**CORPUS_FILES, "built.qbr": "QBR"}


def run(capsys, *arguments):
    status = main([str(argument) for argument in arguments])
    out, err = capsys.readouterr()
    return status, out, err


def dense(path, **kwargs):
    with qubra.open(str(path)) as reader:
        grid, palette = reader.read_dense(**kwargs)
    return grid, [str(state) for state in palette]


def box_of(path):
    with qubra.open(str(path)) as reader:
        box = reader.boundary()
    return {"min": [box.min_x(), box.min_y(), box.min_z()], "size": list(box.size())}


def states_of(path):
    with qubra.open(str(path)) as reader:
        return [block.state() for block in reader.read_full()]


def test_info_agrees_with_the_block_api(good, capsys):
    folder, formats = good
    paths = [folder / name for name in formats]
    status, out, _ = run(capsys, "info", "--json", *paths)
    assert status == 0
    records = json.loads(out)
    assert [record["source"] for record in records] == [str(path) for path in paths]
    for path, record in zip(paths, records):
        states = states_of(path)
        assert record["format"] == formats[str(path.relative_to(folder))]
        assert record["box"] == box_of(path)
        assert record["blocks"] == len(states)
        assert record["states"] == len({str(state) for state in states})
        assert record["compressed_bytes"] == path.stat().st_size
        assert record["decompressed_bytes"] == len(__import__("gzip").decompress(path.read_bytes()))
    status, text, _ = run(capsys, "info", paths[0])
    assert status == 0 and text.splitlines()[0] == str(paths[0])
    assert f"blocks        {records[0]['blocks']}" in text


@pytest.mark.parametrize("name", [*CORPUS_FILES, "built.qbr"])
@pytest.mark.parametrize("by", ["name", "state"])
def test_material_lists_in_every_style(good, capsys, name, by):
    path = good[0] / name
    key = (lambda state: state.name()) if by == "name" else (lambda state: str(state).removesuffix("[]"))
    expected = collections.Counter(key(state) for state in states_of(path))
    column = "block" if by == "name" else "state"

    status, out, _ = run(capsys, "count", "--csv", "--by", by, path)
    rows = list(csv.reader(io.StringIO(out)))
    assert status == 0 and rows[0] == [column, "count"]
    counts = [(key, int(count)) for key, count in rows[1:]]
    assert counts == sorted(expected.items(), key=lambda item: (-item[1], item[0]))

    status, out, _ = run(capsys, "count", "--json", "--by", by, path)
    assert [(row[column], row["count"]) for row in json.loads(out)] == counts

    status, out, _ = run(capsys, "count", "--by", by, path)
    lines = out.splitlines()
    assert lines[0].split() == ["count", column]
    assert [tuple(line.split(None, 1)) for line in lines[1:-1]] == [(f"{n:,}", k) for k, n in counts]
    assert lines[-1].split()[0] == f"{sum(expected.values()):,}"


def test_material_list_of_several_files_adds_them_up(good, capsys):
    path = good[0] / "built.qbr"
    _, once, _ = run(capsys, "count", "--json", path)
    status, twice, _ = run(capsys, "count", "--json", path, path)
    assert status == 0
    assert json.loads(twice) == [{**row, "count": 2 * row["count"]} for row in json.loads(once)]


def index_lines(outdir):
    lines = [json.loads(line) for line in (outdir / "index.jsonl").read_text().splitlines()]
    return {line["source"]: line for line in lines}


def check_npz(npz_path, source, fmt, order="xyz", dtype=None):
    grid, palette = dense(source, order=order, dtype=dtype)
    with np.load(npz_path) as npz:
        assert np.array_equal(npz["grid"], grid) and npz["grid"].dtype == grid.dtype
        assert npz["palette"].tolist() == palette
        assert str(npz["format"]) == fmt and str(npz["order"]) == order
        box = box_of(source)
        assert npz["box_min"].tolist() == box["min"] and npz["box_size"].tolist() == box["size"]


def bad_files(folder):
    """Files the batch must record and step over: name -> what is wrong with them."""
    sound = gz(structure((2, 1, 2), [("minecraft:stone", {})], [((0, 0, 0), 0), ((1, 0, 1), 0)]))
    corrupt = bytearray(sound)
    corrupt[len(corrupt) // 2] ^= 0xFF
    files = {
        "corrupt.nbt": bytes(corrupt),
        "truncated.nbt": sound[: len(sound) // 2],
        "notes.schem": gz(b"a shopping list, not a schematic"),
        "hostile.nbt": gz(structure((100000, 100000, 100000), [("minecraft:stone", {})], [((5, 5, 5), 0)])),
    }
    for name, data in files.items():
        (folder / name).write_bytes(data)
    return files


def test_convert_converts_the_good_records_the_bad_and_skips_what_is_done(good, tmp_path, capsys):
    folder, formats = good
    bad = bad_files(folder)
    (folder / "wide.nbt").write_bytes(WIDE)
    (folder / "readme.txt").write_text("not walked")
    out = tmp_path / "out"

    status, _, err = run(capsys, "convert", folder, "-o", out, "--jobs", "2")
    assert status == 1
    lines = index_lines(out)
    assert sorted(lines) == sorted(str(folder / name) for name in [*formats, *bad, "wide.nbt"])
    for name, fmt in formats.items():
        line = lines[str(folder / name)]
        assert "error" not in line and line["output"] == name + ".npz" and line["format"] == fmt
        check_npz(out / line["output"], folder / name, fmt)
    for name in bad:
        line = lines[str(folder / name)]
        assert line["error"] and line["output"] is None, name
        assert not (out / (name + ".npz")).exists()
        assert f"qubra convert: {folder / name}: {line['error']}" in err
    wide = lines[str(folder / "wide.nbt")]
    assert wide["layout"] == "sparse" and wide["note"].startswith("stored sparse, the grid is over the guard")
    with np.load(out / "wide.nbt.npz") as npz:
        assert npz["positions"].tolist() == [[59999, 59999, 0]] and npz["indices"].tolist() == [1]
        assert npz["palette"].tolist() == ["minecraft:air[]", "minecraft:stone[]"]

    again = {name: (out / (name + ".npz")).stat().st_mtime_ns for name in formats}
    status, _, err = run(capsys, "convert", folder, "-o", out, "--jobs", "1")
    assert status == 1 and f"0 converted, {len(formats) + 1} up to date, {len(bad)} failed" in err
    assert {name: (out / (name + ".npz")).stat().st_mtime_ns for name in formats} == again
    assert index_lines(out) == lines | {source: lines[source] | {"seconds": index_lines(out)[source]["seconds"]}
                                        for source in lines if "error" in lines[source]}
    status, _, err = run(capsys, "convert", folder / "built.qbr", "-o", out, "--force")
    assert status == 0 and "1 converted" in err
    assert len(index_lines(out)) == len(lines)


@pytest.mark.parametrize(
    "options, read",
    [
        (["--order", "yzx"], {"order": "yzx"}),
        (["--dtype", "uint32"], {"dtype": np.uint32}),
        (["--dtype", "uint8"], {"dtype": np.uint8}),
        (["--order", "zxy", "--dtype", "uint16"], {"order": "zxy", "dtype": np.uint16}),
    ],
)
def test_convert_options(good, tmp_path, capsys, options, read):
    folder, formats = good
    status, _, _ = run(capsys, "convert", folder, "-o", tmp_path / "out", "--jobs", "1", *options)
    assert status == 0
    for name, fmt in formats.items():
        check_npz(tmp_path / "out" / (name + ".npz"), folder / name, fmt, **read)


def test_convert_sparse(good, tmp_path, capsys):
    folder, formats = good
    status, _, _ = run(capsys, "convert", *(folder / name for name in formats), "-o", tmp_path / "out", "--sparse")
    assert status == 0
    for name in formats:
        with qubra.open(str(folder / name)) as reader:
            positions, indices, palette = reader.read_sparse()
        with np.load(tmp_path / "out" / (pathlib.Path(name).name + ".npz")) as npz:
            assert "grid" not in npz
            assert np.array_equal(npz["positions"], positions) and np.array_equal(npz["indices"], indices)
            assert npz["palette"].tolist() == [str(state) for state in palette]


def outputs(outdir):
    """Every array of every output (the blocks of a written schematic), and the index without
    its timings."""
    arrays = {}
    for path in sorted(outdir.rglob("*.npz")):
        with np.load(path) as npz:
            arrays[str(path.relative_to(outdir))] = {key: npz[key].tolist() for key in npz}
    for path in sorted(outdir.rglob("*.schem")):
        arrays[str(path.relative_to(outdir))] = summary(path).blocks
    lines = [{k: v for k, v in json.loads(line).items() if k != "seconds"}
             for line in (outdir / "index.jsonl").read_text().splitlines()]
    return arrays, lines


@pytest.mark.parametrize("to", [[], ["--to", "schem"]], ids=["npz", "schem"])
def test_dask_local_cluster_gives_what_one_process_gives(good, tmp_path, capsys, to):
    pytest.importorskip("dask.distributed")
    folder, formats = good
    bad_files(folder)
    by_pool = run(capsys, "convert", folder, "-o", tmp_path / "pool", "--jobs", "1", *to)[0]
    by_dask = run(capsys, "convert", folder, "-o", tmp_path / "dask", "--jobs", "2", "--dask", "local", *to)[0]
    assert by_pool == by_dask == 1
    by_dask_outputs = outputs(tmp_path / "dask")
    assert len(by_dask_outputs[0]) == len(formats)
    assert by_dask_outputs == outputs(tmp_path / "pool")


def test_a_worker_that_dies_fails_only_its_own_input(good, tmp_path, monkeypatch):
    from qubra._cli import convert_job, local_pool

    read = convert_job.read_arrays

    def dies_on_crash(source, **options):  # the pool's workers fork from this process, patch and all
        if "crash" in source:
            os._exit(3)
        return read(source, **options)

    folder, formats = good
    names = [*formats][:3] + ["crash.nbt"] + [*formats][3:]
    tasks = [convert_job.Task(str(folder / name), str(tmp_path / f"{i}.npz"), f"{i}.npz", convert_job.Options())
             for i, name in enumerate(names)]
    monkeypatch.setattr(convert_job, "read_arrays", dies_on_crash)
    records = []
    local_pool.run(tasks, 2, records.append)
    errors = {record["source"]: record.get("error") for record in records}
    assert len(records) == len(tasks)
    assert errors == {task.source: local_pool.WORKER_DIED if "crash" in task.source else None for task in tasks}


def test_dask_missing_says_how_to_install_it(good, tmp_path, capsys, monkeypatch):
    monkeypatch.setitem(sys.modules, "dask.distributed", None)
    status, _, err = run(capsys, "convert", good[0], "-o", tmp_path / "out", "--dask", "local")
    assert status == 2 and "pip install 'qubra[dask]'" in err


def test_info_and_count_report_a_bad_file_and_go_on(good, tmp_path, capsys):
    folder, _ = good
    bad = tmp_path / "notes.schem"
    bad.write_bytes(gz(b"not a schematic"))
    status, out, err = run(capsys, "info", "--json", bad, folder / "built.qbr")
    records = json.loads(out)
    assert status == 1 and records[0]["error"] and records[1]["format"] == "QBR"
    assert f"qubra info: {bad}: {records[0]['error']}" in err
    status, out, err = run(capsys, "count", "--json", bad, folder / "built.qbr")
    assert status == 1 and sum(row["count"] for row in json.loads(out)) == 15
    # The causes (the exception's notes) are part of the text on every Python version.
    with qubra.open(str(bad)) as reader, pytest.raises(RuntimeError) as error:
        reader.read_full()
    assert error.value.__notes__ and all(note in records[0]["error"] for note in error.value.__notes__)
    assert f"qubra count: {bad}: {records[0]['error']}\n" in err


def test_info_and_count_walk_folders(good, capsys):
    folder, formats = good
    (folder / "readme.txt").write_text("not walked")
    walked = sorted(str(folder / name) for name in formats)
    status, out, _ = run(capsys, "info", "--json", folder)
    assert status == 0 and sorted(record["source"] for record in json.loads(out)) == walked
    status, by_folder, _ = run(capsys, "count", "--json", folder)
    assert status == 0
    assert json.loads(by_folder) == json.loads(run(capsys, "count", "--json", *walked)[1])


def test_quiet_leaves_out_progress_and_summary_but_not_failures(good, tmp_path, capsys):
    folder, formats = good
    bad = tmp_path / "notes.schem"
    bad.write_bytes(gz(b"not a schematic"))
    loud = run(capsys, "count", folder, bad)
    quiet = run(capsys, "count", "-q", folder, bad)
    assert loud[0] == quiet[0] == 1 and loud[1] == quiet[1]
    assert quiet[2].splitlines() == [line for line in loud[2].splitlines() if line.startswith("qubra count: ")]
    assert run(capsys, "info", "--quiet", "--json", folder)[2] == ""
    assert run(capsys, "convert", "--quiet", folder, "-o", tmp_path / "out", "--jobs", "1") == (0, "", "")
    assert len(index_lines(tmp_path / "out")) == len(formats)


@pytest.mark.parametrize(
    "sources, outputs",
    [
        (["a/hut.nbt"], ["hut.nbt.npz"]),  # one input lands at the top
        (["a/hut.nbt", "a/other.nbt"], ["hut.nbt.npz", "other.nbt.npz"]),
        (["b"], ["c/hut.nbt.npz", "hut.nbt.npz"]),
        # Names that clash: every output mirrors its input below the common folder.
        (["a/hut.nbt", "b/c/hut.nbt"], ["a/hut.nbt.npz", "b/c/hut.nbt.npz"]),
        (["a", "b"], ["a/hut.nbt.npz", "a/other.nbt.npz", "b/c/hut.nbt.npz", "b/hut.nbt.npz"]),
    ],
)
def test_convert_keeps_inputs_of_one_name_apart(tmp_path, capsys, monkeypatch, sources, outputs):
    monkeypatch.chdir(tmp_path)
    for name in ("a/hut.nbt", "a/other.nbt", "b/hut.nbt", "b/c/hut.nbt"):
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_bytes(QBR)
    status, _, _ = run(capsys, "convert", *sources, "-o", "out")
    assert status == 0
    assert sorted(line["output"] for line in index_lines(tmp_path / "out").values()) == outputs
    assert sorted(str(path.relative_to(tmp_path / "out")) for path in (tmp_path / "out").rglob("*.npz")) == outputs


@pytest.mark.parametrize("command", [["count", "--by", "state"], ["count", "--csv"], ["info"], ["info", "--json"]])
def test_a_closed_pipe_ends_quietly_with_the_usual_status(tmp_path, command):
    # Enough output to overflow the pipe's buffer, whenever its reader goes away.
    for i in range(400):
        state = f"minecraft:stone{i:03}[a={'x' * 200}]"
        (tmp_path / f"{i:03}.qbr").write_bytes(gz(Qbr().header((0, 0, 0), (0, 0, 0)).define(state).single(2).bytes()))
    process = subprocess.Popen([sys.executable, "-m", "qubra", *command, "--quiet", str(tmp_path)],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    process.stdout.close()
    _, err = process.communicate()
    assert (process.returncode, err) == (0, b"")


def peak_kib(code, *arguments):
    """Peak resident memory of a fresh interpreter that runs ``code`` with ``arguments`` as sys.argv[1:]."""
    script = f"import resource, sys\n{code}\nprint(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, file=sys.stderr)"
    done = subprocess.run([sys.executable, "-c", script, *map(str, arguments)], capture_output=True, text=True)
    return int(done.stderr.splitlines()[-1])


@pytest.mark.parametrize("command", ["count", "info"])
def test_info_and_count_take_memory_by_the_blocks_not_the_box(tmp_path, command):
    path = tmp_path / "one block.nbt"  # 10^8 positions: a grid alone is 100 MB, its bincount 800 MB more
    path.write_bytes(gz(structure((1000, 100, 1000), [("minecraft:stone", {})], [((5, 5, 5), 0)])))
    sparse = peak_kib("import qubra\nwith qubra.open(sys.argv[1]) as reader:\n    reader.read_sparse()", path)
    cli = peak_kib("from qubra._cli.main import main\nmain(sys.argv[1:])", command, path)
    assert cli < 1.2 * sparse + 10_000, (cli, sparse)  # the command line's own imports: a few MB


@pytest.mark.parametrize("command", [[], ["info"], ["count"], ["convert"]])
@pytest.mark.parametrize("launcher", ["module", "script"])
def test_help_exits_zero(command, launcher):
    start = [sys.executable, "-m", "qubra"] if launcher == "module" else [str(pathlib.Path(sys.executable).with_name("qubra"))]
    if launcher == "script" and not os.path.exists(start[0]):
        pytest.skip("no console script beside this interpreter")
    assert subprocess.run([*start, *command, "--help"], capture_output=True).returncode == 0


# Conversion to the formats qubra writes: --to names the format, its version and the suffix.
FORMAT_TARGETS = {"schem": ("SPONGE", 3, ".schem"), "schem2": ("SPONGE", 2, ".schem"), "nbt": ("MOJANG", None, ".nbt"),
                  "litematic": ("LITEMATICA", None, ".litematic"), "qbr": ("QBR", None, ".qbr")}


@pytest.mark.parametrize("to", FORMAT_TARGETS)
def test_convert_to_each_format_records_losses_and_skips_what_is_done(good, tmp_path, capsys, to):
    folder, formats = good
    bad = bad_files(folder)
    key, version, suffix = FORMAT_TARGETS[to]
    out = tmp_path / "out"

    status, _, err = run(capsys, "convert", folder, "-o", out, "--to", to, "--jobs", "2")
    assert status == 1
    lines = index_lines(out)
    assert sorted(lines) == sorted(str(folder / name) for name in [*formats, *bad])
    for name, fmt in formats.items():
        line, source = lines[str(folder / name)], summary(folder / name)
        output = str(pathlib.Path(name).with_suffix(suffix))
        assert "error" not in line and line["output"] == output and line["format"] == fmt
        assert line["box"] == box_of(folder / name) and line["blocks"] == len(source.blocks)
        assert isinstance(line["losses"], list)
        written = summary(out / output)
        assert written.format == key and written.blocks == source.blocks
        if version:
            with qubra.open(out / output) as reader:
                assert reader.metadata()["version"] == version
    for name in bad:
        assert lines[str(folder / name)]["error"] and lines[str(folder / name)]["output"] is None
    assert sorted(str(path.relative_to(out)) for path in out.rglob(f"*{suffix}")) == sorted(
        line["output"] for line in lines.values() if line["output"])
    lossy = sum(bool(lines[str(folder / name)]["losses"]) for name in formats)
    assert f"{len(formats)} files converted, {lossy} with losses, 0 up to date, {len(bad)} failed" in err

    times = {path: path.stat().st_mtime_ns for path in out.rglob(f"*{suffix}")}
    status, _, err = run(capsys, "convert", folder, "-o", out, "--to", to, "--jobs", "1")
    assert f"0 files converted, 0 with losses, {len(formats)} up to date" in err
    assert {path: path.stat().st_mtime_ns for path in out.rglob(f"*{suffix}")} == times
    # Without its index line, what an output lost is unknown: the input is converted again.
    (out / "index.jsonl").unlink()
    status, _, err = run(capsys, "convert", *(folder / name for name in formats), "-o", out, "--to", to)
    assert status == 0 and f"{len(formats)} files converted" in err


def test_convert_to_mcstructure_takes_bedrock_structures_only(corpus, tmp_path, capsys):
    bedrock = corpus / "bedrock" / "structura__flowers.mcstructure"
    java = corpus / "structure" / "mc112__carpet_north.nbt"
    out = tmp_path / "out"
    status, _, err = run(capsys, "convert", bedrock, java, "-o", out, "--to", "mcstructure")
    assert status == 1 and "1 files converted" in err
    lines = index_lines(out)
    assert lines[str(bedrock)]["output"] == bedrock.name and lines[str(bedrock)]["losses"] == []
    assert summary(out / bedrock.name).blocks == summary(bedrock).blocks
    assert lines[str(java)]["output"] is None
    assert "needs a translation of Java block states to Bedrock's" in lines[str(java)]["error"]


@pytest.mark.parametrize("option", [["--order", "yzx"], ["--dtype", "uint8"], ["--sparse"]])
def test_array_options_are_refused_with_another_target(tmp_path, capsys, option):
    with pytest.raises(SystemExit) as stop:
        main(["convert", str(tmp_path), "-o", str(tmp_path / "out"), "--to", "nbt", *option])
    assert stop.value.code == 2 and f"{option[0]}: only for --to npz" in capsys.readouterr().err
    assert not (tmp_path / "out").exists()


@pytest.mark.parametrize(
    "sources, outputs",
    [
        (["a/hut.nbt"], ["hut.litematic"]),
        (["a/hut.nbt", "a/other.nbt"], ["hut.litematic", "other.litematic"]),
        (["a/hut.nbt", "b/c/hut.nbt"], ["a/hut.litematic", "b/c/hut.litematic"]),
        # One name from two suffixes in one folder: the outputs keep the sources' suffixes.
        (["a/hut.nbt", "a/hut.schem"], ["hut.nbt.litematic", "hut.schem.litematic"]),
        (["a"], ["hut.nbt.litematic", "hut.schem.litematic", "other.nbt.litematic"]),
    ],
)
def test_converted_outputs_take_the_target_suffix_and_stay_apart(tmp_path, capsys, monkeypatch, sources, outputs):
    monkeypatch.chdir(tmp_path)
    for name in ("a/hut.nbt", "a/hut.schem", "a/other.nbt", "b/c/hut.nbt"):
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_bytes(QBR)
    status, _, _ = run(capsys, "convert", *sources, "-o", "out", "--to", "litematic")
    assert status == 0
    assert sorted(line["output"] for line in index_lines(tmp_path / "out").values()) == outputs
    assert sorted(str(path.relative_to(tmp_path / "out")) for path in (tmp_path / "out").rglob("*.litematic")) == outputs


def test_an_output_that_would_replace_its_source_is_refused(tmp_path, capsys):
    (tmp_path / "hut.qbr").write_bytes(QBR)
    status, _, err = run(capsys, "convert", tmp_path, "-o", tmp_path, "--to", "qbr")
    line = index_lines(tmp_path)[str(tmp_path / "hut.qbr")]
    assert status == 1 and line["error"] == "its output hut.qbr would replace the source itself"
    assert (tmp_path / "hut.qbr").read_bytes() == QBR
