"""The package as installed: its version, stubs and docstrings that match
the code for every public name, and the effect parameters' defaults and
ranges as the module declares them."""

import ast
import importlib.metadata
import inspect
import pathlib
import re

import pytest

import autocolor
from autocolor import _params
from conftest import REPO


def test_version_is_the_projects():
    cmake = (REPO / "CMakeLists.txt").read_text()
    version = re.search(r"project\(AutoColor VERSION ([0-9.]+)", cmake).group(1)
    assert autocolor.__version__ == version
    assert importlib.metadata.version("autocolor") == version


def _stub_signature(node):
    """[(name, default)] of a stub function, without self; a default of
    ``...`` stands for the module's default of that parameter."""
    args = node.args.args
    defaults = [None] * (len(args) - len(node.args.defaults)) + node.args.defaults
    signature = [(a.arg, None if d is None else ast.literal_eval(d))
                 for a, d in zip(args, defaults) if a.arg != "self"]
    return [(name, _params.default(name) if default is Ellipsis else default)
            for name, default in signature]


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


# One parameter as `autocolor info` prints what the module declares:
#   3 "Black Clip": slider 0 to 10, default 0.1, 2 decimals; ...
#   2 "Scene Detect": checkbox, default off; ...
INFO_LINE = re.compile(r'^ +(\d+) "[^"]+": (?:slider (\S+) to (\S+)|checkbox), '
                       r"default ([^,;\s]+)", re.M)


def test_defaults_and_ranges_are_the_modules(cli):
    declared = {int(m[1]): m for m in INFO_LINE.finditer(cli.run("info"))}
    assert len(declared) == len(_params.PARAMS) == 6
    takers = (autocolor.correct, autocolor.analyze, autocolor.Clip)
    for param in _params.PARAMS:
        _, minimum, maximum, default = declared[param.index].groups()
        if param.checkbox:
            assert minimum is None and default in ("on", "off")
            expected = default == "on"
            assert (param.minimum, param.maximum) == (0, 1)
        else:
            expected = float(default)
            assert (param.minimum, param.maximum) == (float(minimum), float(maximum))
            entry = f"{param.minimum:g} to {param.maximum:g}, default {expected:g}"
            assert entry in " ".join(autocolor.Clip.__doc__.split()), param.name
        assert _params.default(param.name) == expected
        for taker in takers:
            keyword = inspect.signature(taker).parameters.get(param.name)
            if keyword:
                assert keyword.default == expected and type(keyword.default) is type(expected), \
                    f"{taker.__name__}({param.name})"
                assert f"{param.name}: " in taker.__doc__, f"{taker.__name__}({param.name})"
        assert f"{param.name}: " in autocolor.__doc__


@pytest.mark.parametrize("param", _params.PARAMS, ids=[p.name for p in _params.PARAMS])
def test_a_value_is_taken_within_the_modules_range_only(param):
    if param.checkbox:
        assert _params.scalar(param.name, True) == 1.0
        return
    for value in (param.minimum, param.maximum):
        assert _params.scalar(param.name, value) == value
    for value in (param.minimum - 0.01, param.maximum + 0.01):
        with pytest.raises(ValueError, match=f"{param.name} must be"):
            _params.scalar(param.name, value)
