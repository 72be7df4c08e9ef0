"""The scorer: how far a corrected image is from its truth, and how much a
corrected clip still flickers.

Per image, read on the chart's patches (the mean of each patch's middle in
linear light):

- angular error: the angle between each middle grey's corrected RGB and its
  true RGB (the grey axis but for the chart's own slight tints), averaged
  over the four middle greys. For a correction
  that scales the channels (a diagonal one) this is the reproduction angular
  error of Finlayson and Zakizadeh: the angle between the true white and the
  white the correction leaves; the greys are read instead of one estimate
  because the corrections here are curves, which may tint dark and light
  greys differently.
- colour error: CIEDE2000 between each of the 18 colour patches and its
  truth, averaged; a method that greys everything out keeps its greys
  neutral but pays here. Also after one exposure gain per image, the one
  that matches the middle greys' luminance (Y) to the truth's, so that a
  method is charged for colour and contrast, not for leaving brightness
  alone.

Over a set of images: mean, median, trimean (Tukey's, (Q1 + 2 Q2 + Q3) / 4,
quartiles interpolated linearly between order statistics), and the means of
the best and of the worst quarter (n // 4 images each).

Over a clip: the frame-to-frame change of the corrected middle greys' colour
(the angle between consecutive frames' mean grey vectors), of the white and
black patches' levels (0-255), and, against the same method run on each shot
alone, the frames whose correction was changed by the other shot.
"""

import numpy as np

import colour
from scenes import COLOURS, MIDDLE_GREYS, NEUTRALS

WHITE_PATCH = NEUTRALS[0]
BLACK_PATCH = NEUTRALS[-1]


def patch_means(image, layout):
    """24 x 3: the mean of each patch's middle."""
    out = np.empty((24, 3))
    for i in range(24):
        x0, y0, x1, y1 = layout.inner_box(i)
        out[i] = image[y0:y1, x0:x1].reshape(-1, 3).mean(axis=0)
    return out


def grey_angle(patches_linear, truth_linear):
    """Mean angle (degrees) between the middle greys and their true colours
    (the chart's greys are a shade off neutral, so the truth, not the grey
    axis, is what an ideal correction reproduces)."""
    got = np.asarray(patches_linear)[MIDDLE_GREYS]
    return float(colour.angle_degrees(got, np.asarray(truth_linear)[MIDDLE_GREYS]).mean())


def colour_error(patches_linear, truth_linear, exposure_matched=False):
    """Mean CIEDE2000 of the colour patches against their truth."""
    p = np.asarray(patches_linear, dtype=np.float64)
    if exposure_matched:
        y = colour.SRGB_TO_XYZ[1]
        got = (p[MIDDLE_GREYS] @ y).sum()
        want = (truth_linear[MIDDLE_GREYS] @ y).sum()
        p = p * (want / got if got > 0 else 1.0)
    de = colour.delta_e_2000(colour.linear_to_lab(p[COLOURS]), colour.linear_to_lab(truth_linear[COLOURS]))
    return float(de.mean())


def image_scores(patches_linear, truth_linear):
    return {
        "angle": grey_angle(patches_linear, truth_linear),
        "de": colour_error(patches_linear, truth_linear),
        "de_exposure": colour_error(patches_linear, truth_linear, exposure_matched=True),
    }


def summary(values):
    """Mean, median, trimean, best 25 % and worst 25 % of a set of errors."""
    v = np.sort(np.asarray(values, dtype=np.float64))
    if v.size == 0:
        raise ValueError("no values to summarise")
    quarter = max(1, v.size // 4)
    q1, q2, q3 = np.percentile(v, [25, 50, 75])
    return {
        "mean": float(v.mean()),
        "median": float(q2),
        "trimean": float((q1 + 2 * q2 + q3) / 4),
        "best25": float(v[:quarter].mean()),
        "worst25": float(v[-quarter:].mean()),
    }


# --- Clips --------------------------------------------------------------------


def within_shot_pairs(frame_count, cuts):
    """Indices f of the frame pairs (f, f + 1) that do not straddle a cut (a cut
    is the index of a shot's first frame)."""
    return [f for f in range(frame_count - 1) if f + 1 not in cuts]


def clip_scores(patches_linear, patches_levels, truth_linear, cuts):
    """Flicker of a corrected clip. patches_linear and patches_levels are
    frames x 24 x 3, in linear light and in levels 0-255."""
    pairs = within_shot_pairs(len(patches_linear), set(cuts))
    greys = patches_linear[:, MIDDLE_GREYS].mean(axis=1)
    step_angles = colour.angle_degrees(greys[pairs], greys[[f + 1 for f in pairs]])
    points = patches_levels[:, [WHITE_PATCH, BLACK_PATCH]]
    level_steps = np.abs(points[[f + 1 for f in pairs]] - points[pairs]).mean(axis=(1, 2))
    return {
        "grey_flicker": float(step_angles.mean()),
        "level_flicker": float(level_steps.mean()),
        "angle": float(per_frame_angles(patches_linear, truth_linear).mean()),
    }


def per_frame_angles(patches_linear, truth_linear):
    return np.array([grey_angle(p, truth_linear) for p in patches_linear])


def leakage(clip_levels, shots_alone_levels, cuts, threshold=1.0):
    """How far each cut's neighbour shot reaches: against the same method run
    on each shot alone, a frame whose patches differ by more than `threshold`
    levels in any patch and channel carries another shot's correction. The
    run of such frames just before each cut and just after it, as means per
    cut, and the largest difference seen in them."""
    diff = np.abs(np.asarray(clip_levels) - np.asarray(shots_alone_levels)).max(axis=(1, 2))
    leaked = diff > threshold
    before = after = 0
    for cut in cuts:
        f = cut - 1
        while f >= 0 and leaked[f]:
            before, f = before + 1, f - 1
        f = cut
        while f < len(leaked) and leaked[f]:
            after, f = after + 1, f + 1
    return {
        "leak_before": before / len(cuts),
        "leak_after": after / len(cuts),
        "leak_largest": float(diff.max()),
    }
