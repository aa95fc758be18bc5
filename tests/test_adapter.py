import io

import pytest
import qubra
from writers import Qbr, gz

FILE = gz(Qbr().header((0, 0, 0), (9, 0, 0)).define("minecraft:stone").run(2, 10).bytes())


class Source:
    """A file-like object whose read is given per test; records the sizes asked for."""

    type = "QBR"

    def __init__(self, read):
        self._read = read
        self.sizes = []

    def read(self, size):
        self.sizes.append(size)
        return self._read(size)


def first_read_error(source):
    with qubra.open(source) as reader:
        with pytest.raises(RuntimeError) as error:
            reader.read_full()
    return str(error.value)


@pytest.mark.parametrize(
    "result, message",
    [
        ("text", "Failed to extract bytes "),
        (bytearray(b"\x1f\x8b"), "Failed to extract bytes "),
        (memoryview(b"\x1f\x8b"), "Failed to extract bytes "),
        (None, "Failed to extract bytes "),
    ],
)
def test_non_bytes_results(result, message):
    assert first_read_error(Source(lambda size: result)) == message


def test_exceptions_become_type_name_and_text():
    def boom(size):
        raise ValueError("boom")

    assert first_read_error(Source(boom)) == "ValueError: boom"


def test_an_exception_on_the_second_call_is_not_retried():
    data = io.BytesIO(FILE)
    calls = []

    def second_fails(size):
        calls.append(size)
        if len(calls) == 2:
            raise OSError("disk gone")
        return data.read(5)

    assert first_read_error(Source(second_fails)) == "OSError: disk gone"
    assert len(calls) == 2


def test_short_reads_and_oversized_results():
    data = io.BytesIO(FILE)
    short = Source(lambda size: data.read(3))
    with qubra.open(short) as reader:
        assert len(reader.read_full()) == 10
    assert set(short.sizes) == {8192}

    generous = Source(lambda size: FILE + b"trailing junk" * 1000)
    with qubra.open(generous) as reader:
        assert len(reader.read_full()) == 10


def test_text_mode_file_is_refused_and_caller_keeps_the_file(tmp_path):
    path = tmp_path / "stone.qbr"
    path.write_bytes(FILE)
    for text in (open(path, encoding="latin-1"), io.StringIO("text")):
        with text:
            with pytest.raises(TypeError, match=r"^Input is a text-mode file; open the file in binary mode \('rb'\)"):
                qubra.open(text)
            assert not text.closed
    with open(path, "rb") as binary:
        with qubra.open(binary) as reader:
            reader.read_full()
        assert not binary.closed
        binary.seek(0)
        assert binary.read() == FILE
