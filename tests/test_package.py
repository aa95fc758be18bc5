"""What help(), inspect and the package metadata show of qubra."""

import importlib.metadata
import inspect
import pydoc

import pytest
import qubra
from conftest import PYPY

SIGNATURES = [
    (qubra.open, "(input, *, format=None)"),
    (qubra.QubraReader.__enter__, "(self, /)"),
    (qubra.QubraReader.__exit__, "(self, /, _exc_type, _exc_val, _exc_tb)"),
    (qubra.QubraReader.boundary, "(self, /)"),
    (qubra.QubraReader.format, "(self, /)"),
    (qubra.QubraReader.iter_bulks, "(self, /)"),
    (qubra.QubraReader.read_full, "(self, /)"),
    (qubra.QubraReader.read_dense,
     "(self, /, *, order='xyz', dtype=None, out=None, max_bytes=2147483648, layer=0)"),
    (qubra.QubraReader.read_sparse, "(self, /, *, dtype=None, layer=0)"),
    (qubra.QubraReader.close, "(self, /)"),
]


@pytest.mark.parametrize("function, signature", SIGNATURES, ids=[f.__name__ for f, _ in SIGNATURES])
def test_signatures_and_docstrings(function, signature):
    if PYPY and function is not qubra.open:
        pytest.xfail("PyPy's method descriptors made from C keep neither docstring nor signature")
    assert str(inspect.signature(function)) == signature
    assert inspect.getdoc(function)


def test_module_help():
    text = pydoc.render_doc(qubra, renderer=pydoc.plaintext)
    assert "Fast reading of Minecraft schematics" in text
    functions = text.split("FUNCTIONS")[1]
    assert "open(input, *, format=None)" in functions and "Opens a schematic" in functions
    assert "A schematic being read" in text
    assert PYPY or "read_dense(self, /, *, order='xyz'" in text


def test_version_comes_from_the_package_metadata():
    assert qubra.__version__ == importlib.metadata.version("qubra")


def test_the_package_holds_its_stub_and_marker():
    files = {str(path) for path in importlib.metadata.files("qubra")}
    assert {"qubra/py.typed", "qubra/_core.pyi", "qubra/__init__.py"} <= files


@pytest.mark.parametrize(
    "function, parameters",
    [
        ("convert", ["source", "dest", "format", "version", "compresslevel", "data_version", "regions"]),
        ("write", ["dest", "grid", "palette", "format", "order", "origin", "block_entities", "entities",
                   "biomes", "metadata", "version", "compresslevel", "data_version", "regions", "layer1"]),
    ],
)
def test_writing_is_reached_as_attributes_with_their_signatures(function, parameters):
    assert qubra.__all__ == ["open", "QubraReader"]
    signature = inspect.signature(getattr(qubra, function))
    assert list(signature.parameters) == parameters
    keyword_only = [name for name, p in signature.parameters.items() if p.kind is p.KEYWORD_ONLY]
    assert keyword_only == parameters[parameters.index("format"):]
    assert inspect.getdoc(getattr(qubra, function))
