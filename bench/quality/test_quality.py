"""Tests of the quality benchmark's scorer and colour science on cases with a
known answer, and of its published page in a real browser.

    /usr/bin/python3 -m pytest bench/quality/test_quality.py
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import colour  # noqa: E402
import scenes  # noqa: E402
import score  # noqa: E402

# Sharma, Wu and Dalal, Color Res. Appl. 30 (2005) 21, Table 1: the 34
# CIEDE2000 test pairs (L1, a1, b1, L2, a2, b2, ΔE00), given to 4 decimals.
SHARMA_2005 = [
    (50.0000, 2.6772, -79.7751, 50.0000, 0.0000, -82.7485, 2.0425),
    (50.0000, 3.1571, -77.2803, 50.0000, 0.0000, -82.7485, 2.8615),
    (50.0000, 2.8361, -74.0200, 50.0000, 0.0000, -82.7485, 3.4412),
    (50.0000, -1.3802, -84.2814, 50.0000, 0.0000, -82.7485, 1.0000),
    (50.0000, -1.1848, -84.8006, 50.0000, 0.0000, -82.7485, 1.0000),
    (50.0000, -0.9009, -85.5211, 50.0000, 0.0000, -82.7485, 1.0000),
    (50.0000, 0.0000, 0.0000, 50.0000, -1.0000, 2.0000, 2.3669),
    (50.0000, -1.0000, 2.0000, 50.0000, 0.0000, 0.0000, 2.3669),
    (50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0009, 7.1792),
    (50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0010, 7.1792),
    (50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0011, 7.2195),
    (50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0012, 7.2195),
    (50.0000, -0.0010, 2.4900, 50.0000, 0.0009, -2.4900, 4.8045),
    (50.0000, -0.0010, 2.4900, 50.0000, 0.0010, -2.4900, 4.8045),
    (50.0000, -0.0010, 2.4900, 50.0000, 0.0011, -2.4900, 4.7461),
    (50.0000, 2.5000, 0.0000, 50.0000, 0.0000, -2.5000, 4.3065),
    (50.0000, 2.5000, 0.0000, 73.0000, 25.0000, -18.0000, 27.1492),
    (50.0000, 2.5000, 0.0000, 61.0000, -5.0000, 29.0000, 22.8977),
    (50.0000, 2.5000, 0.0000, 56.0000, -27.0000, -3.0000, 31.9030),
    (50.0000, 2.5000, 0.0000, 58.0000, 24.0000, 15.0000, 19.4535),
    (50.0000, 2.5000, 0.0000, 50.0000, 3.1736, 0.5854, 1.0000),
    (50.0000, 2.5000, 0.0000, 50.0000, 3.2972, 0.0000, 1.0000),
    (50.0000, 2.5000, 0.0000, 50.0000, 1.8634, 0.5757, 1.0000),
    (50.0000, 2.5000, 0.0000, 50.0000, 3.2592, 0.3350, 1.0000),
    (60.2574, -34.0099, 36.2677, 60.4626, -34.1751, 39.4387, 1.2644),
    (63.0109, -31.0961, -5.8663, 62.8187, -29.7946, -4.0864, 1.2630),
    (61.2901, 3.7196, -5.3901, 61.4292, 2.2480, -4.9620, 1.8731),
    (35.0831, -44.1164, 3.7933, 35.0232, -40.0716, 1.5901, 1.8645),
    (22.7233, 20.0904, -46.6940, 23.0331, 14.9730, -42.5619, 2.0373),
    (36.4612, 47.8580, 18.3852, 36.2715, 50.5065, 21.2231, 1.4146),
    (90.8027, -2.0831, 1.4410, 91.1528, -1.6435, 0.0447, 1.4441),
    (90.9257, -0.5406, -0.9208, 88.6381, -0.8985, -0.7239, 1.5381),
    (6.7747, -0.2908, -2.4247, 5.8714, -0.0985, -2.2286, 0.6377),
    (2.0776, 0.0795, -1.1350, 0.9033, -0.0636, -0.5514, 0.9082),
]


def test_ciede2000_matches_sharmas_pairs_both_ways():
    t = np.array(SHARMA_2005)
    np.testing.assert_allclose(colour.delta_e_2000(t[:, :3], t[:, 3:6]), t[:, 6], atol=0.5e-4)
    np.testing.assert_allclose(colour.delta_e_2000(t[:, 3:6], t[:, :3]), t[:, 6], atol=0.5e-4)


def test_srgb_transfer_and_white():
    v = np.linspace(0, 1, 1001)
    np.testing.assert_allclose(colour.srgb_encode(colour.srgb_decode(v)), v, atol=1e-12)
    assert colour.srgb_decode(0.5) == pytest.approx(0.214041, abs=1e-6)
    np.testing.assert_allclose(colour.linear_to_lab([1.0, 1.0, 1.0]), [100, 0, 0], atol=1e-9)
    # Bradford leaves a white at its own white and carries D50 to D65.
    np.testing.assert_allclose(colour.bradford(colour.D50_WHITE, colour.D65_WHITE) @ colour.D50_WHITE,
                               colour.D65_WHITE, atol=1e-12)


def test_white_points_from_the_spectra_are_the_published_ones():
    cmf = colour.read_spectrum(scenes.CMF)
    published = {"A": (0.4476, 0.4074), "D65": (0.3127, 0.3290), "F11": (0.3805, 0.3769), "F2": (0.3721, 0.3751)}
    spectra = {name: path for name, _, path in scenes.ILLUMINANTS}
    for name, xy in published.items():
        xyz = colour.white_point(colour.read_spectrum(spectra[name]), cmf)
        assert (xyz[0] / xyz.sum(), xyz[1] / xyz.sum()) == pytest.approx(xy, abs=2e-4), name


def test_chart_reference_round_trips_to_its_lab():
    # The greys and the in-gamut colours come back to Argyll's values (under
    # D50) after the trip through linear sRGB; the cyan patch (index 17) is
    # the one that sRGB cannot hold.
    lab = scenes.chart_lab()
    linear = colour.d50_lab_to_linear(lab)
    back = colour.xyz_to_lab(
        (linear @ colour.SRGB_TO_XYZ.T) @ colour.bradford(colour.D65_WHITE, colour.D50_WHITE).T, colour.D50_WHITE)
    np.testing.assert_allclose(back, lab, atol=1e-9)
    outside = np.flatnonzero((linear < 0).any(axis=1) | (linear > 1).any(axis=1))
    assert list(outside) == [17]


@pytest.fixture(scope="module")
def chart():
    return scenes.chart_board()


def scored(image, scene, truth=None):
    truth = scenes.chart_truth_linear() if truth is None else truth
    return score.image_scores(score.patch_means(image, scene.layout), truth)


@pytest.fixture(scope="module")
def neutral_chart():
    """The chart with its greys made exactly neutral (R = G = B), and its truth."""
    scene = scenes.chart_board()
    truth = scenes.chart_truth_linear()
    truth[scenes.NEUTRALS] = (truth[scenes.NEUTRALS] @ colour.SRGB_TO_XYZ[1])[:, None]
    image = scene.truth.copy()
    for i in scenes.NEUTRALS:
        x0, y0, x1, y1 = scene.layout.patch_box(i)
        image[y0:y1, x0:x1] = truth[i]
    return image, scene, truth


def test_ideal_correction_scores_zero(chart):
    s = scored(chart.truth, chart)
    assert s["angle"] < 1e-9 and s["de"] < 1e-9 and s["de_exposure"] < 1e-9


@pytest.mark.parametrize("depth, angle, de", [(8, 0.3, 0.2), (16, 0.002, 0.002)])
def test_ideal_correction_through_a_file_scores_its_rounding(chart, depth, angle, de):
    s = scored(scenes.to_linear(scenes.quantise(chart.truth, depth)), chart)
    assert s["angle"] < angle and s["de"] < de and s["de_exposure"] < de


@pytest.mark.parametrize("light", ["A", "F11", "D93", "D65"])
def test_uncorrected_cast_scores_its_angle(neutral_chart, light):
    image, scene, truth = neutral_chart
    e = scenes.illuminant_vectors()[light]
    s = scored(scenes.lit(image, e), scene, truth)
    assert s["angle"] == pytest.approx(float(colour.angle_degrees(e)), abs=1e-9)
    if light != "D65":
        assert s["de"] > 3


def test_greyed_out_image_keeps_its_greys_and_pays_in_colour(chart):
    y = chart.truth @ colour.SRGB_TO_XYZ[1]
    grey = np.repeat(y[..., None], 3, axis=2)
    s = scored(grey, chart)
    assert s["angle"] < 1.5  # the chart's greys are a shade off neutral
    assert s["de"] > 15 and s["de_exposure"] > 15


def test_exposure_matching_forgives_brightness_only(chart):
    darker = scored(chart.truth * 0.5, chart)
    assert darker["angle"] < 1e-9
    assert darker["de"] > 5
    assert darker["de_exposure"] < 1e-6


def test_summary_of_a_known_set():
    s = score.summary([4, 1, 3, 2, 8, 6, 5, 7])
    assert s == {"mean": 4.5, "median": 4.5, "trimean": 4.5, "best25": 1.5, "worst25": 7.5}
    assert score.summary([3.0])["worst25"] == 3.0


def test_clip_scores_and_leakage():
    truth = scenes.chart_truth_linear()
    still = np.repeat(truth[None], 10, axis=0)
    levels = np.full((10, 24, 3), 100.0)
    calm = score.clip_scores(still, levels, truth, cuts=[5])
    assert calm["grey_flicker"] == 0 and calm["level_flicker"] == 0 and calm["angle"] < 1e-9

    # A jump at the cut is not flicker; one inside a shot is.
    jumpy = levels.copy()
    jumpy[5:] = 140
    assert score.clip_scores(still, jumpy, truth, cuts=[5])["level_flicker"] == 0
    assert score.clip_scores(still, jumpy, truth, cuts=[3])["level_flicker"] > 0

    alone = levels.copy()
    leaked = levels.copy()
    leaked[3:7] += 5  # two frames before the cut at 5, two after
    leaked[9] += 0.5  # below the threshold
    assert score.leakage(leaked, alone, [5]) == {"leak_before": 2, "leak_after": 2, "leak_largest": 5}


# --- The page in a browser ----------------------------------------------------

ROOT = HERE.parent.parent
PAGE = ROOT / "docs" / "quality.md"

# The frame the page is held in: 420 pixels wide, a phone's; it writes how wide
# the page is laid out, and how many of its images did not load.
PHONE_FRAME = """<!DOCTYPE html>
<html><head><meta charset='utf-8'><title>quality at 420 pixels</title></head>
<body style='margin: 0'>
<iframe id='page' src='quality.html' style='width: 420px; height: 800px; border: 0'></iframe>
<pre id='result'>not loaded</pre>
<script>
window.addEventListener('load', function () {
  var page = document.getElementById('page').contentDocument;
  var broken = Array.prototype.filter.call(page.images, function (image) {
    return !image.complete || image.naturalWidth === 0;
  }).length;
  document.getElementById('result').textContent =
      'laid out ' + page.documentElement.scrollWidth + ' of ' +
      page.documentElement.clientWidth + ', images ' + page.images.length + ', broken ' + broken;
});
</script>
</body></html>
"""

# As a code host shows Markdown: images no wider than the page, wide tables
# scrolling in their own box.
STYLE = """<style>
body { font-family: sans-serif; margin: 8px; }
img { max-width: 100%; }
table { display: block; overflow-x: auto; border-collapse: collapse; }
pre, code { white-space: pre-wrap; overflow-wrap: anywhere; }
</style>"""


def chromium():
    for name in ("chromium", "chromium-browser"):
        found = shutil.which(name)
        if found:
            return found
    return None


def chromium_command(browser, profile):
    command = [browser, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               f"--user-data-dir={profile}"]
    if os.geteuid() == 0:
        command.append("--no-sandbox")  # Chromium's sandbox refuses to start as root
    return command


def test_page_shows_every_plot_at_a_phones_width(tmp_path):
    browser = chromium()
    if browser is None:
        pytest.skip("no chromium on PATH: install Debian's chromium package to check docs/quality.md")
    markdown = pytest.importorskip("markdown", reason="python3-markdown renders the page for the check")
    text = PAGE.read_text(encoding="utf-8")
    linked = re.findall(r"!\[[^\]]*\]\(([^)]+)\)", text)
    assert linked, "the page shows no plot"
    for target in linked:
        assert (PAGE.parent / target).is_file(), f"{target} is linked but not in docs/"

    body = markdown.markdown(text, extensions=["tables", "fenced_code"])
    (tmp_path / "quality.html").write_text(
        f"<!DOCTYPE html><html><head><meta charset='utf-8'>{STYLE}</head><body>{body}</body></html>",
        encoding="utf-8")
    shutil.copytree(PAGE.parent / "quality", tmp_path / "quality")
    (tmp_path / "phone.html").write_text(PHONE_FRAME, encoding="utf-8")

    with open(tmp_path / "console.txt", "w") as console:
        dom = subprocess.run(
            chromium_command(browser, tmp_path / "profile") +
            ["--allow-file-access-from-files", "--enable-logging=stderr", "--v=0",
             "--dump-dom", f"file://{tmp_path}/phone.html"],
            stdout=subprocess.PIPE, stderr=console, text=True, timeout=120).stdout
    m = re.search(r"laid out (\d+) of (\d+), images (\d+), broken (\d+)", dom)
    assert m, dom
    laid_out, width, images, broken = map(int, m.groups())
    assert width > 380
    assert laid_out <= width, "the page scrolls sideways at 420 pixels"
    assert images == len(linked) and broken == 0
    # Errors in an SVG are console messages; the page has no script of its own.
    console_lines = [line for line in (tmp_path / "console.txt").read_text().splitlines() if ":CONSOLE" in line]
    assert console_lines == []
