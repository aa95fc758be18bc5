"""Every Sponge and structure file of the shared corpus, read through every kind of input."""

import pytest
import qubra

EXPECTED_FAILURES = {
    # An early Sponge release wrote the sizes as Int where the format has Short.
    "sponge/spongepowered__loadv1.schematic": "Sponge: Missing or invalid 'Height' tag",
    "sponge/spongepowered__loadv2.schematic": "Sponge: Missing or invalid 'Height' tag",
}
LARGE = 2_000_000  # positions; larger boxes are read once, by path, to keep the suite quick


class Typed:
    def __init__(self, handle, type_name):
        self.handle, self.type = handle, type_name

    def read(self, size):
        return self.handle.read(size)


def summary(reader):
    with reader:
        box = str(reader.boundary())
        return box, [(str(b.position()), str(b.state())) for b in reader.read_full()]


def corpus_files(corpus):
    return sorted(p for folder in ("sponge", "structure") for p in (corpus / folder).iterdir())


def test_every_file(corpus):
    files = corpus_files(corpus)
    assert len(files) > 50
    for path in files:
        name = f"{path.parent.name}/{path.name}"
        format_name = "SPONGE" if path.parent.name == "sponge" else "MOJANG"
        if name in EXPECTED_FAILURES:
            with qubra.open(Typed(open(path, "rb"), format_name)) as reader:
                with pytest.raises(RuntimeError) as error:
                    reader.boundary()
            assert str(error.value) == EXPECTED_FAILURES[name]
            continue
        with qubra.open(str(path)) as reader:
            box = reader.boundary()
            volume = box.d_x() * box.d_y() * box.d_z()
            if volume > LARGE:
                count = sum(len(bulk) for bulk in reader.iter_bulks())
                assert count <= volume, name
                continue
        expected = summary(qubra.open(str(path)))
        assert summary(qubra.open(path.read_bytes())) == expected, name
        with open(path, "rb") as handle:
            assert summary(qubra.open(Typed(handle, format_name.lower()))) == expected, name
        with qubra.open(str(path)) as reader:
            bulks = [bulk for bulk in reader.iter_bulks()]
        assert all(len(bulk) <= 1024 for bulk in bulks)
        assert sum(len(bulk) for bulk in bulks) == len(expected[1]), name
