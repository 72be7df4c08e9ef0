#!/usr/bin/python3
"""Runs the quality benchmark and writes its page.

    bench/quality/run.py [--tool build/bin/autocolor] [--work build/quality]
                         [--docs docs] [--jobs N]

Renders every scene under every illuminant and condition at 8 and 16 bits,
corrects each file with every method (one process per file and method, at
most --jobs at a time), scores the results on the chart, does the same for
the clips, and writes the results as JSON into the work folder and the page
(docs/quality.md with its plots in docs/quality/). Every number comes from
files and fixed seeds: a rerun prints the same tables.
"""

import argparse
import concurrent.futures
import datetime
import json
import os
import pathlib
import shutil
import subprocess
import sys
import time

import numpy as np

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import clips  # noqa: E402
import methods  # noqa: E402
import report  # noqa: E402
import scenes  # noqa: E402
import score  # noqa: E402

# The scene, illuminant and condition whose corrected images the page shows.
EXAMPLE = ("coffee", "A", "plain", 8)


def check_prerequisites(tool):
    missing = [p for p in (scenes.ARGYLL / "ColorChecker.cie", scenes.CMF, scenes.PHOTOS / "coffee.png")
               if not p.exists()]
    for program in ("ffmpeg", "convert"):
        if shutil.which(program) is None:
            missing.append(program)
    if not os.access(tool, os.X_OK):
        missing.append(tool)
    if missing:
        sys.exit("quality: missing " + ", ".join(map(str, missing)) +
                 " (scripts/install-deps installs the packages; `make build` the tool)")


def run(argv):
    done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        lines = done.stderr.strip().splitlines()
        raise RuntimeError(f"exit {done.returncode}: {lines[-1] if lines else ''}")


# --- Stills -------------------------------------------------------------------


def write_stills(folder):
    """Every rendering as a PNG; returns the inputs and each scene's truth."""
    folder.mkdir(parents=True, exist_ok=True)
    lights = scenes.illuminant_vectors()
    inputs, truths = [], {}
    for s, scene in enumerate(scenes.all_scenes()):
        truths[scene.name] = (scene.layout, scenes.chart_truth_linear())
        for i, (light, _, _) in enumerate(scenes.ILLUMINANTS):
            for condition in scenes.CONDITIONS:
                rng = np.random.default_rng(1000 * s + i) if condition.noise else None
                mask = scene.highlight_mask if condition.highlights else None
                linear = scenes.lit(scene.truth, lights[light], condition.ev, mask, rng)
                for depth in (8, 16):
                    path = folder / f"{scene.name}-{light}-{condition.name}-{depth}.png"
                    scenes.write_png(path, scenes.quantise(linear, depth))
                    inputs.append({"path": path, "scene": scene.name, "illuminant": light,
                                   "condition": condition.name, "depth": depth})
    return inputs, truths


def correct_still(tool, method, item, out_folder, truths, keep):
    """Runs one method on one file and scores what it wrote."""
    record = {k: item[k] for k in ("scene", "illuminant", "condition", "depth")}
    record["method"] = method.key
    source = item["path"]
    target = out_folder / f"{method.key}--{source.name}"
    try:
        if method.family == "none":
            samples = scenes.read_png(source)
        else:
            run(method.still_command(tool, str(source), str(target), item["depth"]))
            samples = scenes.read_png(target)
        layout, truth = truths[item["scene"]]
        expected = np.uint8 if item["depth"] == 8 else np.uint16
        if samples.dtype != expected:
            record["depth_changed"] = True
        patches = score.patch_means(scenes.to_linear(samples), layout)
        record.update(score.image_scores(patches, truth))
    except (RuntimeError, OSError, IndexError, ValueError) as failure:
        record["failed"] = str(failure)
    finally:
        if not keep and target.exists():
            target.unlink()
    return record


def run_stills(tool, work, jobs):
    inputs, truths = write_stills(work / "stills")
    out = work / "stills-out"
    out.mkdir(exist_ok=True)
    tasks = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for item in inputs:
            keep = (item["scene"], item["illuminant"], item["condition"], item["depth"]) == EXAMPLE
            for method in methods.STILL_METHODS:
                tasks.append(pool.submit(correct_still, tool, method, item, out, truths, keep))
        records = [t.result() for t in tasks]
    example = {m.key: str(out / f"{m.key}--{'-'.join(map(str, EXAMPLE))}.png") for m in methods.STILL_METHODS}
    example["none"] = str(work / "stills" / f"{'-'.join(map(str, EXAMPLE))}.png")
    return records, example


# --- Clips --------------------------------------------------------------------


def write_sequence(folder, frames):
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    for n, samples in enumerate(frames):
        scenes.write_png(folder / f"f_{n:04d}.png", samples)


def read_sequence(folder, count, layout):
    linear, levels = [], []
    for n in range(count):
        samples = scenes.read_png(folder / f"f_{n:04d}.png")
        if samples.dtype != np.uint8:
            raise ValueError(f"{folder}: frame {n} is not 8-bit")
        linear.append(score.patch_means(scenes.to_linear(samples), layout))
        levels.append(score.patch_means(samples.astype(np.float64), layout))
    return np.array(linear), np.array(levels)


def correct_sequence(tool, method, source, target, count, layout):
    if method.family == "none":
        return read_sequence(source, count, layout)
    if target.exists():
        shutil.rmtree(target)
    target.mkdir(parents=True)
    run(method.clip_command(tool, str(source / "f_%04d.png"), str(target / "f_%04d.png"), methods.CLIP_FPS))
    return read_sequence(target, count, layout)


def run_clips(tool, work, jobs, kind):
    shots = clips.build(kind)
    layout = shots[0][0].layout
    folder = work / f"clip-{kind}"
    everything = [f for _, frames, _ in shots for f in frames]
    write_sequence(folder / "full", everything)
    for k, (_, frames, _) in enumerate(shots):
        write_sequence(folder / f"shot{k}", frames)
    sizes = [len(frames) for _, frames, _ in shots]
    cut_list = clips.cuts()

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs // 2)) as pool:
        futures = {}
        for m in methods.CLIP_METHODS:
            out = folder / "out" / m.key
            futures[m.key, "full"] = pool.submit(correct_sequence, tool, m, folder / "full", out / "full",
                                                 len(everything), layout)
            for k, n in enumerate(sizes):
                futures[m.key, k] = pool.submit(correct_sequence, tool, m, folder / f"shot{k}",
                                                out / f"shot{k}", n, layout)
        results = {}
        for m in methods.CLIP_METHODS:
            try:
                linear, levels = futures[m.key, "full"].result()
                alone = np.concatenate([futures[m.key, k].result()[1] for k in range(len(sizes))])
            except (RuntimeError, OSError, ValueError) as failure:
                results[m.key] = {"failed": str(failure)}
                continue
            truth = scenes.chart_truth_linear()
            entry = score.clip_scores(linear, levels, truth, cut_list)
            entry.update(score.leakage(levels, alone, cut_list))
            entry["per_frame_angle"] = [round(float(a), 4) for a in score.per_frame_angles(linear, truth)]
            entry["per_frame_white"] = [round(float(v), 3) for v in levels[:, score.WHITE_PATCH].mean(axis=1)]
            entry["per_frame_black"] = [round(float(v), 3) for v in levels[:, score.BLACK_PATCH].mean(axis=1)]
            results[m.key] = entry
    return {"cuts": cut_list, "frames": len(everything), "methods": results}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    root = HERE.parent.parent
    parser.add_argument("--tool", default=str(root / "build/bin/autocolor"))
    parser.add_argument("--work", default=str(root / "build/quality"))
    parser.add_argument("--docs", default=str(root / "docs"))
    parser.add_argument("--clips-only", action="store_true",
                        help="rerun the clips only, keeping the stills of the last results.json")
    parser.add_argument("--jobs", type=int, default=max(1, min(6, (os.cpu_count() or 2) // 2)))
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)
    check_prerequisites(tool)
    work = pathlib.Path(args.work)
    work.mkdir(parents=True, exist_ok=True)

    started = time.monotonic()
    if args.clips_only:
        stills = json.loads((work / "results.json").read_text())["stills"]
        example = json.loads((work / "example.json").read_text())
    else:
        stills, example = run_stills(tool, work, args.jobs)
        (work / "example.json").write_text(json.dumps(example, indent=1) + "\n")
    clip_results = {kind: run_clips(tool, work, args.jobs, kind) for kind in clips.KINDS}
    results = {
        "stills": stills,
        "clips": clip_results,
        "illuminants": {k: [round(float(x), 6) for x in v] for k, v in scenes.illuminant_vectors().items()},
        "date": datetime.date.today().isoformat(),
        "seconds": round(time.monotonic() - started),
        "jobs": args.jobs,
        "versions": report.versions(tool),
    }
    (work / "results.json").write_text(json.dumps(results, indent=1, sort_keys=True) + "\n")
    report.write(results, example, pathlib.Path(args.docs))
    print(f"quality: {len(stills)} corrected stills and {len(methods.CLIP_METHODS)} clip methods in "
          f"{results['seconds']} s; wrote {args.docs}/quality.md")


if __name__ == "__main__":
    main()
