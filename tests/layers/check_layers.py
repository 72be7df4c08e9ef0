#!/usr/bin/env python3
"""Checks every #include "..." of the project against its layers.

The project is built in layers, each of which may include only itself and
the layers below it (docs/architecture.md):

    sdk        the host interface                      sdk/
    module     the effect module                       src/
    hostkit    the reference host                      hostkit/
    engine     what runs a clip through the module     engine/
    media      what reads and writes files             media/
    hosts      the tool, the Python package, the adapters: each on the
               engine (and the tool on media), none on another

Tests, benchmarks and fuzzers stand above everything and may include what
they test.  Within the module each folder includes only the folders before
it (README: how the pieces fit).  An include is resolved as the compiler
resolves it: beside the including file first, then in the include folders
of the project.  The check fails on an include that crosses a layer the
wrong way, on one between two hosts, on one it cannot resolve to a file of
the project, and on any cycle of includes.

Usage: check_layers.py [ROOT]   (exit 0 when every include is allowed)
       check_layers.py --self-test  (the check refuses what it must, on a
                                     small tree of its own)
"""

import os
import re
import sys
import tempfile

# Folders of the project and the layer each belongs to, most specific first.
LAYERS = [
    ("sdk/", "sdk"),
    ("src/", "module"),
    ("hostkit/", "hostkit"),
    ("engine/", "engine"),
    ("media/", "media"),
    ("tools/autocolor/", "tool"),
    ("python/ext/", "python"),
    ("adapters/frei0r/", "frei0r"),
    ("adapters/mlt/", "mlt"),
    ("adapters/gstreamer/", "gstreamer"),
    ("tests/", "tests"),
    ("bench/", "tests"),
    ("fuzz/", "tests"),
]

# Which layers each layer may include besides itself.  The engine borrows
# the module's own arithmetic where every host must agree with it (the
# smoothing window, a frame's analysis, its smoothing run on a cache of
# analyses, a frame's correction), never its host-facing shell.
BELOW = {
    "sdk": set(),
    "module": {"sdk"},
    "hostkit": {"sdk"},
    "engine": {"sdk", "module", "hostkit"},
    "media": {"sdk", "hostkit", "engine"},
    "tool": {"sdk", "hostkit", "engine", "media"},
    "python": {"sdk", "hostkit", "engine"},
    "frei0r": {"sdk", "hostkit", "engine"},
    "mlt": {"sdk", "hostkit", "engine"},
    "gstreamer": {"sdk", "hostkit", "engine"},
    "tests": {"sdk", "module", "hostkit", "engine", "media", "tool", "python", "frei0r", "mlt",
              "gstreamer"},
}

# The module's folders, bottom up: each includes only those before it.
MODULE_ORDER = ["shared", "framestore", "analysis", "hostlink", "cache", "params", "smoothing",
                "render", "host", "windows"]
# What the engine may take from the module.
ENGINE_FROM_MODULE = {"shared", "framestore", "analysis", "params", "cache", "smoothing"}

# Where quoted includes are looked for after the including file's folder:
# the project's include folders, and those of each layer's own targets.
INCLUDE_ROOTS = ["", "sdk", "src", "hostkit/include"]
LAYER_ROOTS = {
    "hostkit": ["hostkit/src"],
    "tool": ["tools/autocolor"],
    "python": ["python/ext"],
    "frei0r": ["adapters/frei0r"],
    "mlt": ["adapters/mlt"],
    "tests": ["tests/support", "tools/autocolor", "adapters/frei0r", "adapters/gstreamer",
              "adapters/mlt", "hostkit/src", "python/ext", "bench/module"],
}

SOURCE = re.compile(r"\.(h|hpp|c|cc|cpp)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(path):
    for prefix, layer in LAYERS:
        if path.startswith(prefix):
            return layer
    return None


def module_part(path):
    return path.split("/")[1] if path.startswith("src/") else None


def sources(root):
    for prefix, _ in LAYERS:
        top = os.path.join(root, prefix)
        for folder, dirs, files in os.walk(top):
            dirs[:] = [d for d in dirs if not d.startswith(("build", "."))]
            for name in files:
                if SOURCE.search(name):
                    yield os.path.relpath(os.path.join(folder, name), root)


def resolve(root, path, name):
    """The project file `name` names when `path` includes it, or None."""
    for base in [os.path.dirname(path)] + INCLUDE_ROOTS + LAYER_ROOTS.get(layer_of(path), []):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def refusal(source, target):
    """Why `source` may not include `target`, or None."""
    a, b = layer_of(source), layer_of(target)
    if b is None:
        return None
    if a == b:
        if a != "module":
            return None
        pa, pb = module_part(source), module_part(target)
        if pa not in MODULE_ORDER or pb not in MODULE_ORDER:
            return None
        if MODULE_ORDER.index(pb) > MODULE_ORDER.index(pa):
            return "the module's %s/ includes %s/, which stands above it" % (pa, pb)
        return None
    if b not in BELOW[a]:
        return "%s includes %s, which is not below it" % (a, b)
    if a == "engine" and b == "module" and module_part(target) not in ENGINE_FROM_MODULE:
        return "the engine includes the module's %s/" % module_part(target)
    return None


def find_cycle(graph):
    """One cycle of the include graph as a list of files, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in graph.get(node, ()):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def check(root):
    """Every refusal under `root`, and the number of includes checked."""
    problems = []
    graph = {}
    count = 0
    for path in sorted(sources(root)):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for name in INCLUDE.findall(text):
            count += 1
            target = resolve(root, path, name)
            if target is None:
                problems.append('%s: #include "%s" names no file of the project' % (path, name))
                continue
            graph.setdefault(path, set()).add(target)
            why = refusal(path, target)
            if why:
                problems.append('%s: #include "%s": %s' % (path, name, why))
    cycle = find_cycle(graph)
    if cycle:
        problems.append("include cycle: " + " -> ".join(cycle))
    return problems, count


# A tree of a few files, each case one include the check must refuse (and
# one it must let through), with the words its refusal must hold.
SELF_TEST = {
    "engine/a.h": ('#include "media/b.h"\n', "engine includes media"),
    "media/b.h": ('#include "engine/c.h"\n', None),
    "engine/c.h": ('#include "hostkit/frames.h"\n', None),
    "hostkit/include/hostkit/frames.h": ("", None),
    "tools/autocolor/d.cpp": ('#include "filter.h"\n', "names no file"),
    "adapters/frei0r/filter.h": ('#include "e.h"\n', None),
    "adapters/frei0r/e.h": ('#include "../../tools/autocolor/f.h"\n', "frei0r includes tool"),
    "tools/autocolor/f.h": ("", None),
    "src/shared/g.h": ('#include "render/h.h"\n', "shared/ includes render/"),
    "src/render/h.h": ("", None),
    "engine/i.h": ('#include "host/j.h"\n', "the engine includes the module's host/"),
    "src/host/j.h": ("", None),
    "media/k.h": ('#include "media/l.h"\n', "include cycle"),
    "media/l.h": ('#include "media/k.h"\n', None),
}


def self_test():
    with tempfile.TemporaryDirectory() as root:
        for path, (text, _) in SELF_TEST.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        problems, _ = check(root)
    failed = False
    for path, (_, words) in SELF_TEST.items():
        if words and not any(path in p and words in p for p in problems):
            print("not refused: %s (%s)" % (path, words))
            failed = True
    expected = sum(1 for _, words in SELF_TEST.values() if words)
    if len(problems) != expected:
        print("refused %d includes, expected %d:" % (len(problems), expected))
        for p in problems:
            print("  " + p)
        failed = True
    print("self-test " + ("failed" if failed else "passed"))
    return 1 if failed else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), "..", ".."))
    problems, count = check(root)
    for p in problems:
        print(p)
    print("%d includes checked, %d refused" % (count, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
