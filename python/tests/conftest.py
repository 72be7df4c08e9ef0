"""What the tests share: small clips with colour casts and scene cuts, and the
command-line tool run on the same frames as PNG files.

The tool is the reference: the package must give its output byte for byte.
It is found through AUTOCOLOR_CLI (make test sets it to the build's
bin/autocolor); without it the tests that compare with it are skipped.
"""

import json
import os
import pathlib
import subprocess

import cv2
import numpy as np
import pytest

REPO = pathlib.Path(__file__).resolve().parents[2]


def host16(v):
    """A 16-bit file sample in the host's range, as the tool converts it."""
    return (np.asarray(v, np.uint32) * 32768 + 32767) // 65535


def file16(s):
    """A host 16-bit sample as a file sample."""
    return ((np.asarray(s, np.uint32) * 65535 + 16384) // 32768).astype(np.uint16)


def make_clip(frames=20, height=24, width=32, bits=8, alpha=False, cut=None, seed=7):
    """RGB(A) frames of two scenes, each with its own cast drifting over time.

    The second scene starts at frame ``cut`` (default: half-way).  Alpha, when
    asked for, holds only values that survive the tool's 16-bit round trip,
    so that the tool's output can be compared with the package's exactly.
    """
    rng = np.random.default_rng(seed)
    cut = frames // 2 if cut is None else cut
    y, x = np.mgrid[0:height, 0:width]
    scenes = []
    for s in range(2):
        base = np.stack([(x * (3 + s) + y * 5) % 97, (y * 7 + s * 40) % 113,
                         (x * 11 + y * (2 + s)) % 89], axis=-1) / 120.0
        scenes.append(base + rng.normal(0, 0.03, base.shape))
    top = 65535 if bits == 16 else 255
    out = []
    for f in range(frames):
        scene = 0 if f < cut else 1
        drift = 0.04 * np.sin(f / 3.0 + scene)
        cast = np.array([0.75 + drift, 0.9, 0.6 - drift]) if scene == 0 else \
            np.array([0.55, 0.8 + drift, 0.95])
        lift = np.array([0.08, 0.02, 0.12]) if scene == 0 else np.array([0.0, 0.1, 0.03])
        frame = np.clip((scenes[scene] * cast + lift) * top, 0, top)
        frame = frame.astype(np.uint16 if bits == 16 else np.uint8)
        if alpha:
            a = rng.integers(0, 32769 if bits == 16 else 256, (height, width))
            a = file16(a) if bits == 16 else a.astype(np.uint8)
            frame = np.concatenate([frame, a[..., None]], axis=-1)
        out.append(frame)
    return out


def _bgr(image):
    """RGB(A) <-> BGR(A), for OpenCV's files."""
    return np.ascontiguousarray(image[..., [2, 1, 0, 3][: image.shape[2]]])


def cli_args(params):
    """The tool's options for parameters given as the package takes them."""
    args = []
    for name, value in params.items():
        option = "--" + name.replace("_", "-")
        checkbox = name in ("scene_detect", "snap_neutral")
        if isinstance(value, dict):
            keys = ",".join(f"{f}:{int(v) if checkbox else repr(float(v))}"
                            for f, v in sorted(value.items()))
            args += [option, keys]
        elif checkbox:
            args += [option] if value else []
        else:
            args += [option, repr(float(value))]
    return args


class Cli:
    """The command-line tool, run on frames written as a PNG sequence."""

    def __init__(self, path, folder):
        self.path = path
        self.folder = folder
        self.runs = 0

    def run(self, *args):
        done = subprocess.run([str(self.path), *map(str, args)], capture_output=True,
                              text=True, timeout=120)
        assert done.returncode == 0, done.stderr
        return done.stdout

    def _write(self, frames):
        self.runs += 1
        folder = self.folder / f"run{self.runs}"
        folder.mkdir()
        for i, frame in enumerate(frames):
            assert cv2.imwrite(str(folder / f"in_{i:04d}.png"), _bgr(frame))
        return folder

    def apply(self, frames, fps="25", host="compositing", **params):
        """The tool's output for ``frames``, as RGB(A) arrays."""
        folder = self._write(frames)
        self.run("apply", "-q", "-y", "--fps", fps, "--host", host, *cli_args(params),
                 folder / "in_%04d.png", folder / "out_%04d.png")
        out = []
        for i in range(len(frames)):
            image = cv2.imread(str(folder / f"out_{i:04d}.png"), cv2.IMREAD_UNCHANGED)
            assert image is not None, f"no output frame {i}"
            out.append(_bgr(image))
        return out

    def analyze(self, frames, **params):
        """The tool's analyze lines for ``frames``, as dicts."""
        folder = self._write(frames)
        text = self.run("analyze", "-q", *cli_args(params), folder / "in_%04d.png")
        return [json.loads(line) for line in text.splitlines()]


@pytest.fixture
def cli(tmp_path):
    path = os.environ.get("AUTOCOLOR_CLI")
    if not path:
        pytest.skip("AUTOCOLOR_CLI names no command-line tool to compare with")
    return Cli(pathlib.Path(path), tmp_path)
