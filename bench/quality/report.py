"""Writes the page: docs/quality.md, its plots in docs/quality/, from the
results of run.py. Tables are plain Markdown; plots are SVG with their text
kept as text and no time stamp, so that a rerun writes the same bytes.
"""

import collections
import pathlib
import subprocess

import cv2
import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import clips  # noqa: E402
import colour  # noqa: E402
import methods  # noqa: E402
import scenes  # noqa: E402
import score  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
plt.rcParams.update({"svg.hashsalt": "autocolor-quality", "svg.fonttype": "none", "font.size": 9})
SVG_METADATA = {"Date": None, "Creator": None}


def versions(tool):
    def first_line(argv):
        try:
            done = subprocess.run(argv, capture_output=True, text=True, check=False)
        except OSError:
            return "not found"
        lines = (done.stdout or done.stderr).strip().splitlines()
        return lines[0] if lines else "unknown"

    with open("/etc/debian_version", encoding="ascii") as text:
        debian = text.read().strip()
    return {
        "autocolor": first_line([tool, "--version"]),
        "ffmpeg": first_line(["ffmpeg", "-version"]),
        "imagemagick": first_line(["convert", "-version"]),
        "numpy": np.__version__,
        "debian": debian,
    }


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join(["---"] + ["--:"] * (len(header) - 1)) + "|"]
    lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(lines)


def fmt(x, digits=2):
    return f"{x:.{digits}f}"


class Stills:
    """The still results grouped for the tables."""

    def __init__(self, records):
        self.ok = [r for r in records if "failed" not in r]
        self.failed = [r for r in records if "failed" in r]
        self.labels = {m.key: m.label for m in methods.STILL_METHODS}
        self.order = [m.key for m in methods.STILL_METHODS]

    def values(self, method, field, **where):
        return [r[field] for r in self.ok
                if r["method"] == method and all(r[k] == v for k, v in where.items())]

    def mean(self, method, field, **where):
        v = self.values(method, field, **where)
        return fmt(float(np.mean(v))) if v else "–"


def overall_table(st):
    rows = []
    for key in st.order:
        a = score.summary(st.values(key, "angle"))
        d = score.summary(st.values(key, "de"))
        e = score.summary(st.values(key, "de_exposure"))
        rows.append([st.labels[key], fmt(a["mean"]), fmt(a["median"]), fmt(a["trimean"]), fmt(a["best25"]),
                     fmt(a["worst25"]), fmt(d["mean"]), fmt(d["median"]), fmt(e["mean"])])
    return table(["method", "angle mean", "median", "trimean", "best 25 %", "worst 25 %", "ΔE00 mean",
                  "ΔE00 median", "ΔE00 mean, exposure matched"], rows)


def split_table(st, field, column, values, headers):
    rows = [[st.labels[k]] + [st.mean(k, field, **{column: v}) for v in values] for k in st.order]
    return table(["method"] + headers, rows)


def illuminant_table(results):
    lights = results["illuminants"]
    cmf = colour.read_spectrum(scenes.CMF)
    rows = []
    for name, what, path in scenes.ILLUMINANTS:
        xyz = colour.white_point(colour.read_spectrum(path), cmf)
        x, y = xyz[0] / xyz.sum(), xyz[1] / xyz.sum()
        package = "argyll-ref" if str(path).startswith(str(scenes.ARGYLL)) else "colord-data"
        rgb = lights[name]
        rows.append([name, what, f"{package}: `{path.name}`", f"{x:.4f}, {y:.4f}",
                     ", ".join(f"{c:.3f}" for c in rgb), fmt(float(colour.angle_degrees(rgb)))])
    return table(["illuminant", "stands for", "spectrum", "x, y", "linear RGB gains", "cast (°)"], rows)


def clip_table(clip):
    rows = []
    for m in methods.CLIP_METHODS:
        r = clip["methods"][m.key]
        if "failed" in r:
            rows.append([m.label, "failed: " + r["failed"], "", "", "", "", ""])
            continue
        rows.append([m.label, fmt(r["grey_flicker"]), fmt(r["level_flicker"]), fmt(r["angle"]),
                     fmt(r["leak_before"], 1), fmt(r["leak_after"], 1), fmt(r["leak_largest"], 0)])
    return table(["method", "grey flicker (°/frame)", "black & white flicker (levels/frame)",
                  "angle mean (°)", "leaked frames before a cut", "after a cut",
                  "largest leak (levels)"], rows)


# --- Plots --------------------------------------------------------------------


def plot_distributions(st, path):
    """Box plots of the angular error and of ΔE00 per method."""
    keys = list(reversed(st.order))
    fig, axes = plt.subplots(1, 2, figsize=(10, 6.5), sharey=True)
    for ax, field, title in ((axes[0], "angle", "angular error of the greys (°)"),
                             (axes[1], "de_exposure", "ΔE00 of the colours (exposure matched)")):
        data = [st.values(k, field) for k in keys]
        ax.boxplot(data, vert=False, whis=(5, 95), showfliers=False, showmeans=True,
                   meanprops={"marker": "D", "markerfacecolor": "#d62728", "markeredgecolor": "#d62728",
                              "markersize": 4},
                   medianprops={"color": "#1f77b4", "linewidth": 2})
        ax.set_title(title)
        ax.grid(axis="x", color="#dddddd")
        ax.set_xlim(left=0)
    axes[0].set_yticks(range(1, len(keys) + 1), [st.labels[k] for k in keys])
    fig.text(0.5, 0.01, "boxes: quartiles, whiskers: 5th to 95th percentile, blue: median, red: mean",
             ha="center", color="#555555")
    fig.tight_layout(rect=(0, 0.03, 1, 1))
    fig.savefig(path, metadata=SVG_METADATA)
    plt.close(fig)


CLIP_PLOTTED = [
    ("none", "#999999", "no correction"),
    ("ac-s0", "#ff7f0e", "autocolor, per frame"),
    ("ac-s1", "#2ca02c", "autocolor --smoothing 1"),
    ("ac-s1-sd", "#1f77b4", "autocolor --smoothing 1 --scene-detect"),
    ("ff-normalize-25", "#d62728", "ffmpeg normalize=smoothing=25"),
    ("ff-deflicker", "#9467bd", "ffmpeg deflicker"),
]


def plot_cut(clip_results, path):
    """The corrected greys' angle and the white patch's level, frame by frame
    around the first cut, for each kind of clip."""
    fig, axes = plt.subplots(2, len(clips.KINDS), figsize=(10, 6.5), sharex=True, sharey="row")
    for column, kind in enumerate(clips.KINDS):
        clip = clip_results[kind]
        cut = clip["cuts"][0]
        lo, hi = cut - 30, cut + 30
        frames = np.arange(lo, hi)
        for key, colour_hex, label in CLIP_PLOTTED:
            r = clip["methods"].get(key, {})
            if "per_frame_angle" not in r:
                continue
            axes[0, column].plot(frames, r["per_frame_angle"][lo:hi], color=colour_hex, label=label,
                                 linewidth=1.3)
            axes[1, column].plot(frames, r["per_frame_white"][lo:hi], color=colour_hex, linewidth=1.3)
        for ax in axes[:, column]:
            ax.axvline(cut - 0.5, color="black", linestyle=":", linewidth=1)
            ax.grid(color="#eeeeee")
        axes[0, column].set_title(f"{kind} clip")
        axes[1, column].set_xlabel(f"frame (the cut is before frame {cut})")
    axes[0, 0].set_ylabel("angular error of the greys (°)")
    axes[0, 0].set_ylim(bottom=0)
    axes[1, 0].set_ylabel("white patch, mean level (0–255)")
    handles, labels = axes[0, 0].get_legend_handles_labels()
    fig.legend(handles, labels, loc="lower center", ncol=3, fontsize=8, frameon=False)
    fig.tight_layout(rect=(0, 0.08, 1, 1))
    fig.savefig(path, metadata=SVG_METADATA)
    plt.close(fig)


EXAMPLE_SHOWN = ["none", "ac", "ac-snap", "ff-grayworld", "ff-ge-ge", "ff-normalize", "ff-cc-average",
                 "im-autolevel-rgb"]


def contact_sheet(example, path):
    """The example scene as each method corrected it, 2 columns, 8 bits, a
    JPEG (quality 90) to keep the page light."""
    tiles = []
    for key in EXAMPLE_SHOWN:
        samples = scenes.read_png(example[key])
        h, w = samples.shape[:2]
        tiles.append(cv2.resize(samples, (300, round(h * 300 / w)), interpolation=cv2.INTER_AREA))
    th, tw = tiles[0].shape[:2]
    sheet = np.full((4 * th + 3 * 6, 2 * tw + 6, 3), 255, dtype=np.uint8)
    for i, tile in enumerate(tiles):
        r, c = divmod(i, 2)
        sheet[r * (th + 6) : r * (th + 6) + th, c * (tw + 6) : c * (tw + 6) + tw] = tile[:th, :tw]
    if not cv2.imwrite(str(path), np.ascontiguousarray(sheet[..., ::-1]), [cv2.IMWRITE_JPEG_QUALITY, 90]):
        raise OSError(f"{path}: cannot write")


# --- The page -----------------------------------------------------------------


def best(st, field, n=3):
    means = sorted((float(np.mean(st.values(k, field))), k) for k in st.order if k != "none")
    return ", ".join(f"{st.labels[k]} ({fmt(v)})" for v, k in means[:n])


def clip_method_table():
    return "\n".join(f"- {m.label}: `{m.shown('clip')}`" for m in methods.CLIP_METHODS if m.family != "none")


def still_method_table():
    return "\n".join(f"- {m.label}: `{m.shown('still')}`" for m in methods.STILL_METHODS if m.family != "none")


def write(results, example, docs):
    docs = pathlib.Path(docs)
    plots = docs / "quality"
    plots.mkdir(parents=True, exist_ok=True)
    st = Stills(results["stills"])
    clip = results["clips"]["jitter"]
    plot_distributions(st, plots / "distributions.svg")
    plot_cut(results["clips"], plots / "cut.svg")
    contact_sheet(example, plots / "example.jpg")

    count = collections.Counter((r["scene"], r["illuminant"], r["condition"], r["depth"]) for r in st.ok)
    renderings = len(count)
    conditions = [c.name for c in scenes.CONDITIONS]
    scene_names = ["chart"] + [p for p, _ in scenes.PHOTOGRAPHS]
    lights = [name for name, _, _ in scenes.ILLUMINANTS]
    v = results["versions"]
    reading = (HERE / "reading.md").read_text(encoding="utf-8").strip()
    failures = ""
    if st.failed:
        by = collections.Counter((r["method"], r["failed"]) for r in st.failed)
        failures = "\n\nRuns that failed and are left out of the tables:\n\n" + "\n".join(
            f"- {st.labels[m]}: {n} × `{why}`" for (m, why), n in sorted(by.items()))
    depth_changed = sorted({st.labels[r["method"]] for r in st.ok if r.get("depth_changed")})
    if depth_changed:
        failures += "\n\nMethods whose output had another depth than their input: " + ", ".join(depth_changed) + "."

    page = PAGE.format(
        date=results["date"],
        seconds=results["seconds"],
        jobs=results["jobs"],
        autocolor=v["autocolor"],
        ffmpeg=v["ffmpeg"],
        imagemagick=v["imagemagick"],
        numpy=v["numpy"],
        debian=v["debian"],
        renderings=renderings,
        scenes=len(scene_names),
        lights=len(lights),
        conditions=len(conditions),
        illuminant_table=illuminant_table(results),
        overall=overall_table(st),
        by_condition=split_table(st, "angle", "condition", conditions, conditions),
        by_depth=split_table(st, "angle", "depth", [8, 16], ["8-bit", "16-bit"]),
        by_light=split_table(st, "angle", "illuminant", lights, lights),
        by_scene=split_table(st, "angle", "scene", scene_names, scene_names),
        de_by_condition=split_table(st, "de_exposure", "condition", conditions, conditions),
        best_angle=best(st, "angle"),
        best_de=best(st, "de_exposure"),
        failures=failures,
        jitter_table=clip_table(results["clips"]["jitter"]),
        motion_table=clip_table(results["clips"]["motion"]),
        shake=clips.SHAKE,
        frames=clip["frames"],
        cuts=", ".join(str(c) for c in clip["cuts"]),
        shots="; ".join(f"{s.photo}, {s.frames} frames, {s.light_from} drifting to {s.light_to}, "
                        f"exposure {s.ev_from:+.1f} to {s.ev_to:+.1f} EV" for s in clips.SHOTS),
        jitter_ev=clips.JITTER_EV,
        jitter_cast=clips.JITTER_CAST,
        still_methods=still_method_table(),
        clip_methods=clip_method_table(),
        reading=reading,
        shot=scenes.SHOT_NOISE,
        read=scenes.READ_NOISE,
        gain=scenes.HIGHLIGHT_GAIN,
    )
    (docs / "quality.md").write_text(page, encoding="utf-8")


PAGE = """# How well it corrects

A benchmark of cast removal and flicker: this tool against ffmpeg's and
ImageMagick's automatic corrections, on scenes whose true colours are known.
`make quality` reruns it from Debian's packages alone and writes this page;
the code is in [`bench/quality/`](../bench/quality/).

Run of {date}, {seconds} s on this machine ({jobs} jobs side by side), with
{autocolor}; {ffmpeg}; {imagemagick}; NumPy {numpy}; Debian {debian}. The
tables below come from that run; fixed seeds and files make a rerun print
the same digits.

![Coffee under tungsten light, as each method corrects it](quality/example.jpg)

*Coffee under tungsten light (illuminant A), 8 bits. Left to right, top to
bottom: the input, autocolor, autocolor --snap-neutral, ffmpeg grayworld,
ffmpeg greyedge (grey edge), ffmpeg normalize, ffmpeg colorcorrect
(average), ImageMagick -channel RGB -auto-level.*

## Reading

{reading}

Lowest mean angular error: {best_angle}. Lowest mean ΔE00 (exposure
matched): {best_de}.

## What is measured

**Scenes.** {scenes} scenes, each with a ColorChecker chart in it: the chart
alone on a mid-grey board, and the chart in the lower right corner of four
photographs that Debian's `python3-skimage` ships (coffee and chelsea, CC0;
astronaut and rocket, public domain). The chart's 24 patches are the
measured values of Argyll's reference (`argyll-ref`: `ColorChecker.cie`,
CIELAB under D50), adapted to D65 by Bradford and clipped into sRGB (the
cyan patch lies just outside). The photographs are taken as they are, as the
true colours of their scenes.

**Light.** A camera whose sensors are the sRGB primaries, white balanced for
D65, in which the diagonal (von Kries) model holds: a scene under an
illuminant is its truth with each linear channel multiplied by that
illuminant's white in linear sRGB, its largest channel scaled to 1. The
white points are the spectra summed with the CIE 1931 2° colour-matching
functions (`colord-data`: `CIE1931-2deg-XYZ.cmf`). The cast is the angle
between that white and grey. This model is kind to every method here: each
of them corrects channel by channel or nearly so, and a real camera's
sensors and metamerism would add errors that no per-pixel correction removes.

{illuminant_table}

**Conditions**, each at 8 and 16 bits: plain; under-exposed by 1 EV; over-
exposed by 1 EV (light patches and highlights clip); sensor noise (shot
noise of variance {shot} × level plus read noise of σ {read}, in linear
light, seeded); specular highlights (four discs off the chart reflecting
{gain}× a white patch's light, so that they clip to a tinted or white
spot). That makes {renderings} renderings ({scenes} scenes × {lights}
illuminants × {conditions} conditions × 2 depths), each corrected by every
method.

**Scores**, read on the patches (the mean of each patch's middle, a fifth of
its side in from each edge, in linear light):

- *Angular error*: the angle between each of the four middle greys (D02 to
  D05: the white clips and a black point crushes the black) as corrected
  and as it truly is, averaged. For a correction that scales the channels
  this is the reproduction angular error (Finlayson and Zakizadeh, 2014) of
  the illuminant estimate the correction implies; an uncorrected image
  scores its cast. Over a set of images: mean, median, Tukey's trimean
  (Q1 + 2 Q2 + Q3) / 4 (quartiles interpolated linearly), and the means of
  the best and the worst quarter.
- *ΔE00*: CIEDE2000 between each of the 18 colour patches as corrected and
  its truth, averaged; a method that greys everything out keeps its greys
  right but loses here. *Exposure matched*: after one gain per image that
  matches the middle greys' luminance Y to the truth's, so that a method is
  charged for colour and contrast, not for leaving brightness alone.

**Colour science.** sRGB transfer (IEC 61966-2-1): V = 12.92 L for L ≤
0.0031308, else 1.055 L^(1/2.4) − 0.055. Linear sRGB to XYZ by the matrix of
IEC 61966-2-1 (white 0.9505, 1, 1.0890). D50 to D65 by the linear Bradford
transform. CIELAB (CIE 15) against the white of each side's own illuminant.
CIEDE2000 as published (CIE 142-2001), kL = kC = kH = 1, implemented after
Sharma, Wu and Dalal (2005) and checked against their 34 test pairs to
within 0.00005 (`bench/quality/test_quality.py`, in `make test`).

## All renderings

{overall}

![Error distributions per method](quality/distributions.svg)

Mean angular error (°) by condition, and by depth:

{by_condition}

{by_depth}

By illuminant (the cast of each in the table above):

{by_light}

By scene:

{by_scene}

Mean ΔE00, exposure matched, by condition:

{de_by_condition}{failures}

## Flicker and cuts

Clips of {frames} frames at 25 fps in three shots joined by hard cuts
(before frames {cuts}): {shots}. Two kinds, each an 8-bit PNG sequence, and
every method writes one:

- *jitter*: the picture stands still, and on top of the drifts every frame
  has its own exposure jitter (σ {jitter_ev} EV) and cast jitter (σ
  {jitter_cast} of each channel's log gain), seeded: flickering light.
- *motion*: the light only drifts, and the picture moves: the camera shakes
  (a fresh random crop, up to {shake} pixels off, every frame) and a bright
  orange ball crosses the frame. The chart stays put. A correction that
  follows every frame follows the content, and flickers with it.

- *Grey flicker*: the angle between the corrected middle greys of
  consecutive frames within a shot (the mean of the four greys' linear RGB),
  averaged over the frame pairs that do not straddle a cut. An ideal
  correction scores 0: every frame's greys are grey.
- *Black & white flicker*: the mean change, in levels of 0 to 255, of the
  corrected white and black patches' three channels from frame to frame.
- *Angle mean*: the angular error of the greys, averaged over all frames.
- *Leaked frames*: each method is also run on each shot alone; a frame of
  the whole clip whose patches differ by more than one level from that run
  carries the other shot's correction. Counted as the run of such frames
  just before and just after each cut, per cut, with the largest difference
  met.

Jitter clip (flickering light, still picture):

{jitter_table}

Motion clip (drifting light, moving picture):

{motion_table}

![Around the first cut, frame by frame](quality/cut.svg)

## The commands

Every method gets the same input file and writes the same kind of file: a
PNG of the input's depth (`rgb24`/`rgb48be` from ffmpeg, `PNG24:`/`PNG48:`
from ImageMagick), read back by one reader (OpenCV). ffmpeg runs on one
thread, which changes none of its pixels. As written by
`bench/quality/methods.py`:

{still_methods}

Clips (PNG sequences numbered from 0):

{clip_methods}

ImageMagick's `-auto-level` and `-contrast-stretch` as typed stretch the
three channels together (the same levels for all), which keeps a cast;
`-channel RGB` makes them stretch each channel on its own. ffmpeg's
`greyedge` settings are those of van de Weijer, Gevers and Gijsenij's
framework: grey world (order 0, norm 1, no blur), shades of grey (order 0,
Minkowski norm 5) and first-order grey edge (norm 5, σ 2, the example of
ffmpeg's documentation).

## Rerunning

```
make quality          # builds the tool, runs bench/quality/run.py, rewrites this page
```

It needs the Debian packages that `scripts/install-deps` installs
(`argyll-ref`, `colord-data`, `python3-skimage`, `imagemagick`,
`python3-matplotlib`, `python3-markdown`, `ffmpeg`), writes its files under
`build/quality/`, and runs one process per core up to six at a time
(`QUALITY_JOBS=N` sets it). The scorer's own tests (an ideal correction
scores 0°, an uncorrected cast its angle, a greyed-out image is penalised,
CIEDE2000 against Sharma's pairs) and a check of this page in headless
Chromium run in `make test`.
"""
