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

# The effect parameters' defaults (`= ...`) are the module's, read when the
# package is imported.
def correct(
    image: npt.ArrayLike,
    black_clip: float = ...,
    white_clip: float = ...,
    snap_neutral: bool = ...,
    blend: float = ...,
    host: Host = "compositing",
    order: Order = "rgb",
) -> Image: ...
def analyze(
    image: npt.ArrayLike,
    black_clip: float = ...,
    white_clip: float = ...,
    snap_neutral: bool = ...,
    order: Order = "rgb",
) -> dict[Literal["red", "green", "blue"], Levels]: ...

class Clip:
    def __init__(
        self,
        fps: Union[int, float, Fraction, str],
        smoothing: Slider = ...,
        scene_detect: Checkbox = ...,
        black_clip: Slider = ...,
        white_clip: Slider = ...,
        snap_neutral: Checkbox = ...,
        blend: Slider = ...,
        host: Host = "compositing",
        order: Order = "rgb",
        workers: Union[int, None] = None,
    ) -> None: ...
    @property
    def fps(self) -> Fraction: ...
    def process(self, frames: Iterable[npt.ArrayLike]) -> Iterator[Image]: ...
