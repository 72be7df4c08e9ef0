#!/usr/bin/env python3
"""The Python package against the command-line tool's render stage, on 1080p.

For each depth and mode this times `Clip.process` over NumPy frames (the
package's whole way: arrays converted in and out, rendering on its worker
threads) and the tool's render stage on the same frames (its render loop:
EffectSession::Render on frames already in host samples, the input of
other frames served from memory, as `autocolor apply` runs it between its
decoder and encoder threads), and prints milliseconds per frame and the
ratio of the two; the target is a ratio of at most 1.2 for one session.
Without smoothing the package also renders with one session per core, and
`correct` is timed on single images.

Run by hand with the package installed (python/run-tests leaves it in
build/python/venv):

    build/python/venv/bin/python bench/python_bench.py [--frames 90] [--runs 3]
"""

import argparse
import itertools
import time

import numpy as np

import autocolor
from autocolor import _core, _params

TARGET = 1.2


def frame_1080p(bits):
    """A 1080p frame with a cast, gradients and grain."""
    rng = np.random.default_rng(1)
    y, x = np.mgrid[0:1080, 0:1920].astype(np.float32)
    base = np.stack([x / 1920, y / 1080, (x + y) / 3000], axis=-1)
    base = base * np.array([0.7, 0.85, 0.55], np.float32) + np.array([0.1, 0.05, 0.15], np.float32)
    base += rng.normal(0, 0.02, base.shape).astype(np.float32)
    top = 65535 if bits == 16 else 255
    return (np.clip(base, 0, 1) * top).astype(np.uint16 if bits == 16 else np.uint8)


def best(runs, measure):
    return min(measure() for _ in range(runs))


def package_seconds(image, frames, smoothing, workers):
    clip = autocolor.Clip(30, smoothing=smoothing, scene_detect=True, workers=workers)
    start = time.perf_counter()
    for _ in clip.process(itertools.repeat(image, frames)):
        pass
    return time.perf_counter() - start


def render_stage_seconds(image, frames, smoothing):
    params = _params.timelines({"smoothing": smoothing, "scene_detect": True}, 0)
    return _core.render_stage_seconds(image, frames, 30, 1, params)


def correct_seconds(image, frames):
    start = time.perf_counter()
    for _ in range(frames):
        autocolor.correct(image)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--frames", type=int, default=90, help="frames a run (default 90)")
    parser.add_argument("--runs", type=int, default=3, help="runs, the fastest counts (default 3)")
    args = parser.parse_args()
    cores = _params.worker_count(None)

    print(f"autocolor {autocolor.__version__}: 1080p RGB frames, {args.frames} a run, "
          f"fastest of {args.runs}, 30 fps; ms per frame\n")
    print("| depth | mode | tool's render stage | package, 1 session | ratio (<= 1.2) "
          f"| package, {cores} sessions | correct() |")
    print("|---|---|---|---|---|---|---|")
    worst = 0.0
    for bits in (8, 16):
        image = frame_1080p(bits)
        for label, smoothing in (("per frame", 0.0), ("smoothing 1 s", 1.0)):
            ms = 1000.0 / args.frames
            stage = best(args.runs, lambda: render_stage_seconds(image, args.frames, smoothing))
            one = best(args.runs, lambda: package_seconds(image, args.frames, smoothing, 1))
            ratio = one / stage
            worst = max(worst, ratio)
            if smoothing:
                parallel = correct = "-"
            else:
                parallel = f"{best(args.runs, lambda: package_seconds(image, args.frames, 0.0, cores)) * ms:.1f}"
                correct = f"{best(args.runs, lambda: correct_seconds(image, args.frames)) * ms:.1f}"
            print(f"| {bits}-bit | {label} | {stage * ms:.1f} | {one * ms:.1f} | {ratio:.2f} "
                  f"| {parallel} | {correct} |")
    print(f"\nworst ratio {worst:.2f}: {'within' if worst <= TARGET else 'OVER'} the target {TARGET}")


if __name__ == "__main__":
    main()
