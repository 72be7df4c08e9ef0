from collections.abc import Iterable, Iterator, Mapping
from fractions import Fraction
from typing import Literal, Union

import numpy as np
import numpy.typing as npt

__version__: str

# An image: height x width x 3 (RGB) or 4 (RGBA) samples.
Image = Union[npt.NDArray[np.uint8], npt.NDArray[np.uint16]]
# A slider: one value, or keyframes {frame: value}.
Slider = Union[float, Mapping[int, float]]
# A checkbox: on or off, or keyframes {frame: on}.
Checkbox = Union[bool, Mapping[int, bool]]
Host = Literal["compositing", "editing"]
Order = Literal["rgb", "bgr"]
# One channel's levels: input black, input white, output black, output
# white, gamma x 100.
Levels = list[int]

def correct(
    image: npt.ArrayLike,
    black_clip: float = 0.1,
    white_clip: float = 0.1,
    snap_neutral: bool = False,
    blend: float = 0.0,
    host: Host = "compositing",
    order: Order = "rgb",
) -> Image: ...
def analyze(
    image: npt.ArrayLike,
    black_clip: float = 0.1,
    white_clip: float = 0.1,
    snap_neutral: bool = False,
    order: Order = "rgb",
) -> dict[Literal["red", "green", "blue"], Levels]: ...

class Clip:
    def __init__(
        self,
        fps: Union[int, float, Fraction, str],
        smoothing: Slider = 1.0,
        scene_detect: Checkbox = True,
        black_clip: Slider = 0.1,
        white_clip: Slider = 0.1,
        snap_neutral: Checkbox = False,
        blend: Slider = 0.0,
        host: Host = "compositing",
        order: Order = "rgb",
        workers: Union[int, None] = None,
    ) -> None: ...
    @property
    def fps(self) -> Fraction: ...
    def process(self, frames: Iterable[npt.ArrayLike]) -> Iterator[Image]: ...
