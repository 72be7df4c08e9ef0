# The extension behind the package; the package's own modules are its only
# callers.
from typing import Optional

import numpy as np
import numpy.typing as npt

# One parameter's timeline: (frame, value) keys, and whether they are keys.
_Timeline = tuple[list[tuple[int, float]], bool]
_Image = npt.NDArray[np.generic]

__version__: str
# The most sessions one clip renders with, as the command line's --sessions.
max_sessions: int

def load_module(path: str) -> None: ...
def parameter_table() -> list[tuple[str, int, bool, float, float, float, str]]: ...
def correct(image: _Image, order: str, host: str, params: list[_Timeline]) -> _Image: ...
def analyze(
    image: _Image, order: str, black_clip: float, white_clip: float, snap_neutral: bool
) -> str: ...
def render_stage_seconds(
    image: _Image, frames: int, rate_num: int, rate_den: int, params: list[_Timeline]
) -> float: ...

class FrameStream:
    def __init__(
        self,
        rate_num: int,
        rate_den: int,
        host: str,
        params: list[_Timeline],
        workers: int,
        order: str,
    ) -> None: ...
    def push(self, image: _Image) -> None: ...
    def pop(self, wait: bool) -> Optional[_Image]: ...
    def end(self) -> None: ...
    def full(self) -> bool: ...
    def finish(self) -> None: ...
    def close(self) -> None: ...
