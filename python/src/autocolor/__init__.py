"""Auto Color for NumPy: colour casts removed from images and frame streams.

For every image Auto Color measures the red, green and blue distributions,
finds the dark and light colours, and maps them onto black and white (and,
when asked, the most neutral midtone onto middle grey), channel by channel.
In a clip it averages that correction over neighbouring frames, stopping at
scene cuts, so that the result does not flicker.  The work is done by the
Auto Color module itself, run in the project's reference host as a video
application runs it: the results are those of the ``autocolor`` command-line
tool, byte for byte.

    import autocolor

    fixed = autocolor.correct(image)                # one H x W x 3 uint8 image
    levels = autocolor.analyze(image)               # what correct() would do

    clip = autocolor.Clip(fps=25, smoothing=1.0)   # a clip, smoothed over 1 s
    for frame in clip.process(frames):              # any iterable of arrays
        ...

Images are NumPy arrays of height x width x 3 (RGB) or x 4 (RGBA) samples,
uint8 or uint16, in any memory layout; order="bgr" takes OpenCV's channel
order.  The module works on 8-bit samples 0-255 or on 16-bit samples 0-32768,
so 16-bit samples cross as the command-line tool's do: a sample V enters as
(V * 32768 + 32767) // 65535 and leaves as (s * 65535 + 16384) // 32768.
Alpha is never changed and comes back exactly as it was.

The effect's parameters, with the ranges and defaults the module declares
(each of correct(), analyze() and Clip takes those its own help lists):

    {parameters}

A parameter left out takes the module's default, as in ``autocolor apply``
and every other host of the module; a Clip takes keyframes {frame: value}
for any of them.
"""

import os as _os

from . import _core

# The module the package carries, beside the extension.  Loaded first: the
# parameters the package takes are the ones the module declares.
_core.load_module(_os.path.join(_os.path.dirname(_os.path.abspath(__file__)), "libautocolor.so"))

from . import _params  # noqa: E402
from ._clip import Clip  # noqa: E402
from ._stills import analyze, correct  # noqa: E402

__doc__ = __doc__.replace("    {parameters}", _params.described(p.name for p in _params.PARAMS))

__version__ = _core.__version__
"""The version of the package, the module and the command-line tool."""

__all__ = ["Clip", "analyze", "correct", "__version__"]
