"""The package as installed: its version, and stubs and docstrings that
match the code for every public name."""

import ast
import importlib.metadata
import inspect
import pathlib
import re

import autocolor
from conftest import REPO


def test_version_is_the_projects():
    cmake = (REPO / "CMakeLists.txt").read_text()
    version = re.search(r"project\(AutoColor VERSION ([0-9.]+)", cmake).group(1)
    assert autocolor.__version__ == version
    assert importlib.metadata.version("autocolor") == version


def _stub_signature(node):
    """[(name, default)] of a stub function, without self."""
    args = node.args.args
    defaults = [None] * (len(args) - len(node.args.defaults)) + node.args.defaults
    return [(a.arg, None if d is None else ast.literal_eval(d))
            for a, d in zip(args, defaults) if a.arg != "self"]


def _signature(function):
    return [(p.name, None if p.default is p.empty else p.default)
            for p in inspect.signature(function).parameters.values() if p.name != "self"]


def test_stubs_and_docstrings_cover_every_public_name():
    stub = ast.parse((pathlib.Path(autocolor.__file__).parent / "__init__.pyi").read_text())
    names = {getattr(n, "name", None) or getattr(getattr(n, "target", None), "id", None): n
             for n in stub.body}
    for name in autocolor.__all__:
        assert name in names, f"the stub lacks {name}"
        value = getattr(autocolor, name)
        if inspect.isfunction(value):
            assert _stub_signature(names[name]) == _signature(value), name
            assert value.__doc__, name
        elif inspect.isclass(value):
            methods = {n.name: n for n in names[name].body if isinstance(n, ast.FunctionDef)}
            assert _stub_signature(methods["__init__"]) == _signature(value.__init__), name
            assert value.__doc__, name
            public = [m for m in vars(value) if not m.startswith("_")]
            for member in public:
                assert member in methods, f"the stub lacks {name}.{member}"
                assert getattr(value, member).__doc__, f"{name}.{member}"
    assert autocolor.__doc__ and "byte for byte" in autocolor.__doc__
