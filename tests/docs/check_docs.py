#!/usr/bin/env python3
"""The project's Markdown pages against the tree they describe.

Files move (a folder split, a library extracted) and pages keep naming them;
this check fails on what a reader would stumble over:

- a link to a file that is not there, or to a heading the page lacks;
- a path in backticks (`tools/autocolor/command_line/option_rows.cpp`) that
  names no file or folder of the project, from its top or from the page's
  folder;
- a README.md at the top longer than a front door (200 lines).

    check_docs.py ROOT        check the pages of the tree at ROOT
    check_docs.py --self-test check that a tree with each fault fails
"""

import os
import re
import sys
import tempfile

README_LINES = 200
# The folders a path in backticks may start with: the project's own.
TOP_FOLDERS = ("adapters", "bench", "cmake", "docs", "engine", "fuzz", "hostkit", "media",
               "python", "scripts", "sdk", "src", "tests", "tools")
SKIPPED = {".git", "node_modules"}
LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
CODE = re.compile(r"`([^`\s]+)`")
FENCE = re.compile(r"^(```|~~~)")


def pages(root):
    """The Markdown files of the tree, build folders left out."""
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED and not d.startswith("build"))
        for name in sorted(files):
            if name.endswith(".md"):
                yield os.path.join(folder, name)


def slug(heading):
    """The anchor a heading gets: lower case, spaces as dashes, punctuation out."""
    text = re.sub(r"[`*_]", "", heading.strip().lower())
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def prose_lines(text):
    """The lines outside code fences, with their numbers."""
    fenced = False
    for number, line in enumerate(text.split("\n"), 1):
        if FENCE.match(line.lstrip()):
            fenced = not fenced
            continue
        if not fenced:
            yield number, line


def anchors(path):
    with open(path, encoding="utf-8") as f:
        return {slug(line.lstrip("#")) for _, line in prose_lines(f.read())
                if line.startswith("#")}


def faults_of(root, path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    where = os.path.relpath(path, root)
    if where == "README.md" and text.count("\n") > README_LINES:
        yield f"{where}: {text.count(chr(10))} lines, more than {README_LINES}"
    for number, line in prose_lines(text):
        for target in LINK.findall(line):
            if re.match(r"[a-z]+:", target):
                continue  # a web address
            file, _, anchor = target.partition("#")
            resolved = os.path.normpath(os.path.join(os.path.dirname(path), file)) if file \
                else path
            if not os.path.exists(resolved):
                yield f"{where}:{number}: link to {target}: no such file"
            elif anchor and resolved.endswith(".md") and anchor not in anchors(resolved):
                yield f"{where}:{number}: link to {target}: no such heading"
        for code in CODE.findall(line):
            named = code.rstrip("/.,:;")
            if "/" not in named or not named.startswith(TOP_FOLDERS) or \
                    re.search(r"[*%<>{}…]|\.\.\.", named):
                continue
            # From the top of the tree, or from the page's own folder.
            bases = (root, os.path.dirname(path))
            if not any(os.path.exists(os.path.join(base, named)) for base in bases):
                yield f"{where}:{number}: `{code}` names nothing in the tree"


def check(root):
    return [fault for path in pages(root) for fault in faults_of(root, path)]


def self_test():
    """Each fault the check must find, in a tree made for it."""
    cases = {
        "a missing file": "[x](docs/gone.md)\n",
        "a missing heading": "[x](README.md#nowhere)\n",
        "a stale path": "see `tools/gone.cpp`\n",
        "a long README": "line\n" * (README_LINES + 1),
    }
    failures = []
    for name, readme in cases.items():
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, "README.md"), "w", encoding="utf-8") as f:
                f.write(readme)
            if not check(root):
                failures.append(f"the check passes {name}")
    with tempfile.TemporaryDirectory() as root:
        os.mkdir(os.path.join(root, "docs"))
        with open(os.path.join(root, "docs", "a.md"), "w", encoding="utf-8") as f:
            f.write("# A page\n\n## Its part\n\n```\n`tools/in/a/fence.cpp`\n```\n")
        with open(os.path.join(root, "README.md"), "w", encoding="utf-8") as f:
            f.write("[a](docs/a.md#its-part), `docs/a.md`, `tools/*.cpp`, "
                    "[web](https://example.org)\n")
        failures += [f"a sound tree fails: {fault}" for fault in check(root)]
    return failures


def main():
    if sys.argv[1:] == ["--self-test"]:
        faults = self_test()
    elif len(sys.argv) == 2:
        faults = check(sys.argv[1])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
