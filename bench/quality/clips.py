"""Clips for the flicker and cut measurements: three shots of the photograph
scenes, each under a light that drifts slowly from one illuminant to another
while its exposure drifts too, with per-frame jitter of gain and cast on top,
joined by hard cuts. Every frame's true illuminant is known, so the ideal
correction of every frame is too: neutral greys, still from frame to frame.
"""

import dataclasses

import numpy as np

import scenes

SIZE = (480, 320)
JITTER_EV = 0.10  # standard deviation of the per-frame exposure jitter
JITTER_CAST = 0.02  # standard deviation of each channel's per-frame log gain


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


def shot_frames(shot, index, lights):
    """The shot's frames as 8-bit samples, and their true illuminants."""
    photo = dict(scenes.PHOTOGRAPHS)[shot.photo]
    scene = scenes.photo_scene(shot.photo, photo, size=SIZE)
    rng = np.random.default_rng(100 + index)
    frames, truths = [], []
    for f in range(shot.frames):
        t = f / (shot.frames - 1)
        light = (1 - t) * lights[shot.light_from] + t * lights[shot.light_to]
        light = light * np.exp(rng.standard_normal(3) * JITTER_CAST)
        light = light / light.max()
        ev = shot.ev_from + t * (shot.ev_to - shot.ev_from) + rng.standard_normal() * JITTER_EV
        frames.append(scenes.quantise(scenes.lit(scene.truth, light, ev), 8))
        truths.append(light)
    return scene, frames, truths


def build():
    """All shots: a list of (scene, frames, true illuminants), one per shot."""
    lights = scenes.illuminant_vectors()
    return [shot_frames(shot, i, lights) for i, shot in enumerate(SHOTS)]
