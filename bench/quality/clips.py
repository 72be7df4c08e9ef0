"""Clips for the flicker and cut measurements: three shots of the photograph
scenes, each under a light that drifts slowly from one illuminant to another
while its exposure drifts too, joined by hard cuts. Two kinds:

- jitter: the picture stands still and the light flickers, every frame with
  its own jitter of gain and cast on top of the drift; a correction that
  follows each frame removes it.
- motion: the light only drifts, and the picture moves: the camera shakes
  (the photograph is cropped at a fresh random offset every frame) and a
  bright orange ball crosses the frame; a correction that follows each frame
  follows the content, which is the flicker smoothing is for.

The chart stays put in the frame in both. Every frame's true illuminant is
known, so the ideal correction of every frame is too: neutral greys, still
from frame to frame.
"""

import dataclasses

import numpy as np

import scenes

SIZE = (480, 320)
JITTER_EV = 0.10  # standard deviation of the per-frame exposure jitter
JITTER_CAST = 0.02  # standard deviation of each channel's per-frame log gain
SHAKE = 12  # the camera shake's largest offset, pixels
BALL = (0.85, 0.32, 0.03)  # the ball's true colour, linear
KINDS = ("jitter", "motion")


@dataclasses.dataclass(frozen=True)
class Shot:
    photo: str
    frames: int
    light_from: str
    light_to: str
    ev_from: float
    ev_to: float


SHOTS = [
    Shot("coffee", 60, "A", "F11", 0.0, -0.4),
    Shot("astronaut", 60, "D65", "D93", -0.5, 0.0),
    Shot("chelsea", 60, "F2", "D50", 0.3, -0.2),
]


def cuts():
    """Index of each shot's first frame after the first shot."""
    starts = np.cumsum([0] + [s.frames for s in SHOTS])
    return [int(x) for x in starts[1:-1]]


def moving_picture(photo, layout, f, frames, rng):
    """Frame f of the motion kind: the photograph at a shaken crop, the ball
    on its way across the left part of the frame, the chart on top."""
    w, h = SIZE
    dx, dy = rng.integers(0, 2 * SHAKE + 1, size=2)
    image = photo[dy : dy + h, dx : dx + w].copy()
    t = f / (frames - 1)
    radius = h // 7
    cx = int(-radius + t * (0.6 * w + 2 * radius))
    cy = int(h * (0.45 + 0.2 * np.sin(2 * np.pi * t)))
    yy, xx = np.mgrid[0:h, 0:w]
    image[(xx - cx) ** 2 + (yy - cy) ** 2 <= radius**2] = BALL
    scenes.draw_chart(image, layout)
    return image


def shot_frames(shot, index, lights, kind):
    """The shot's frames as 8-bit samples, and their true illuminants."""
    photo_file = dict(scenes.PHOTOGRAPHS)[shot.photo]
    scene = scenes.photo_scene(shot.photo, photo_file, size=SIZE)
    if kind == "motion":
        photo = scenes.read_photo_linear(scenes.PHOTOS / photo_file, (SIZE[0] + 2 * SHAKE, SIZE[1] + 2 * SHAKE))
    rng = np.random.default_rng((100 if kind == "jitter" else 200) + index)
    frames, truths = [], []
    for f in range(shot.frames):
        t = f / (shot.frames - 1)
        light = (1 - t) * lights[shot.light_from] + t * lights[shot.light_to]
        ev = shot.ev_from + t * (shot.ev_to - shot.ev_from)
        picture = scene.truth
        if kind == "jitter":
            light = light * np.exp(rng.standard_normal(3) * JITTER_CAST)
            ev += rng.standard_normal() * JITTER_EV
        else:
            picture = moving_picture(photo, scene.layout, f, shot.frames, rng)
        light = light / light.max()
        frames.append(scenes.quantise(scenes.lit(picture, light, ev), 8))
        truths.append(light)
    return scene, frames, truths


def build(kind):
    """All shots of a kind: a list of (scene, frames, true illuminants)."""
    lights = scenes.illuminant_vectors()
    return [shot_frames(shot, i, lights, kind) for i, shot in enumerate(SHOTS)]
