"""The effect's parameters as Python takes them, checked and made timelines.

The parameter table (names, ranges, defaults) is the command-line tool's,
read from the extension, so that Python accepts what ``autocolor apply``
accepts.  The rule for defaults is every host's: a parameter left out takes
the module's default, so the keywords' defaults and the docstrings' ranges
are filled in from the table here, never written by hand.  A parameter is one value for the whole clip or, in a Clip, keys
``{frame: value}``: the host works out the value at every frame as the tool's
keys do (linear between two keys for a slider, the earlier key's value for a
checkbox, the nearest key's value before the first and after the last).
"""

import inspect
import math
import numbers
import os
import textwrap
from collections.abc import Mapping
from fractions import Fraction
from typing import NamedTuple

import numpy as np

from . import _core

# The largest value of the host's signed 32-bit clock.
_CLOCK_MAX = 2**31 - 1
# The host's time scale is unsigned 32-bit, its time step signed 32-bit.
_RATE_NUM_MAX = 2**32 - 1
_RATE_DEN_MAX = 2**31 - 1
# A rate given as a float becomes the nearest fraction with at most this
# denominator: 29.97 is 2997/100, OpenCV's 29.97002997... is 30000/1001.
_FLOAT_RATE_DENOMINATOR = 1_000_000

HOSTS = ("compositing", "editing")
ORDERS = ("rgb", "bgr")


class Param(NamedTuple):
    """One row of the parameter table."""

    name: str  # keyword, such as "black_clip"
    index: int  # position in the module's parameter list, 1 to 6
    checkbox: bool  # on/off rather than a number
    minimum: float  # lowest value accepted
    maximum: float  # highest value accepted
    default: float  # the module's default value
    help: str  # one line on what it does


PARAMS = tuple(Param(*row) for row in _core.parameter_table())
_BY_NAME = {p.name: p for p in PARAMS}


def default(name):
    """The module's default of parameter ``name``, as its keyword takes it
    (a checkbox's as a bool)."""
    param = _BY_NAME[name]
    return bool(param.default) if param.checkbox else param.default


def _described(param):
    """One parameter's entry in a docstring: what it does, its range and its
    default, as the module declares them."""
    if param.checkbox:
        values = f"on or off, default {'on' if param.default else 'off'}"
    else:
        values = f"{param.minimum:g} to {param.maximum:g}, default {param.default:g}"
    return textwrap.fill(f"{param.name}: {param.help}; {values}.", 76, initial_indent="    ",
                         subsequent_indent="        ")


def described(names):
    """The docstring entries of parameters ``names``, one line or more each."""
    return "\n".join(_described(_BY_NAME[name]) for name in names)


def documented(target):
    """``target`` (a function or a class) with the ``{parameters}`` line of
    its docstring replaced by the entries of the effect parameters its
    signature takes, in the module's order."""
    taken = inspect.signature(target).parameters
    names = [p.name for p in PARAMS if p.name in taken]
    target.__doc__ = target.__doc__.replace("    {parameters}", described(names))
    return target


def _is_bool(value):
    return isinstance(value, (bool, np.bool_))


def _checked_value(param, value, where):
    """A slider's number or a checkbox's 0.0/1.0, as the host takes it."""
    if param.checkbox:
        if _is_bool(value):
            return float(value)
        if isinstance(value, numbers.Real) and value in (0, 1):
            return float(value)
        if isinstance(value, numbers.Real):
            raise ValueError(f"{where} is on or off (True/False or 1/0), not {value!r}")
        raise TypeError(f"{where} is on or off (True/False), not {type(value).__name__}")
    if _is_bool(value) or not isinstance(value, numbers.Real):
        raise TypeError(f"{where} must be a number, not {type(value).__name__}")
    number = float(value)
    if math.isnan(number):
        raise ValueError(f"{where} must be a number, not NaN")
    if not param.minimum <= number <= param.maximum:
        raise ValueError(
            f"{where} must be {param.minimum:g} to {param.maximum:g}, not {number:g}")
    return number


def _checked_frame(name, frame, last_frame):
    if _is_bool(frame) or not isinstance(frame, numbers.Integral):
        raise TypeError(f"{name}: keyframes are {{frame: value}} with int frames, "
                        f"not {type(frame).__name__}")
    frame = int(frame)
    if frame < 0:
        raise ValueError(f"{name}: keyframe frames count from 0, not {frame}")
    if frame > last_frame:
        raise ValueError(f"{name}: keyframe {frame} lies beyond the host's clock at this "
                         f"frame rate (its last frame is {last_frame})")
    return frame


def scalar(name, value):
    """One value of parameter ``name``, checked (a checkbox's as 0.0 or 1.0)."""
    return _checked_value(_BY_NAME[name], value, name)


def timeline(name, value, last_frame=None):
    """One parameter as ([(frame, value), ...], keyed) for the extension.

    ``last_frame`` is the last frame a key may have; None takes no keys.
    """
    param = _BY_NAME[name]
    if not isinstance(value, Mapping):
        return ([(0, _checked_value(param, value, name))], False)
    if last_frame is None:
        raise TypeError(f"{name} takes one value here, not keyframes")
    if not value:
        raise ValueError(f"{name}: keyframes need at least one {{frame: value}} key")
    keys = []
    for frame, key_value in value.items():
        frame = _checked_frame(name, frame, last_frame)
        keys.append((frame, _checked_value(param, key_value, f"{name} at frame {frame}")))
    keys.sort()
    return (keys, True)


def timelines(values, last_frame=None):
    """The six timelines in the module's order; parameters missing from
    ``values`` take the module's defaults."""
    unknown = set(values) - set(_BY_NAME)
    if unknown:
        raise TypeError(f"unknown parameters: {', '.join(sorted(unknown))}")
    return [timeline(p.name, values.get(p.name, p.default), last_frame) for p in PARAMS]


def frame_rate(fps):
    """``fps`` as an exact fraction within the host's clock."""
    if _is_bool(fps):
        raise TypeError("fps must be a number of frames per second, not bool")
    if isinstance(fps, str):
        try:
            rate = Fraction(fps.strip())
        except (ValueError, ZeroDivisionError):
            raise ValueError(f"fps {fps!r} is not a frame rate (25, 29.97, 30000/1001)") from None
    elif isinstance(fps, numbers.Rational):
        rate = Fraction(fps.numerator, fps.denominator)
    elif isinstance(fps, numbers.Real):
        if not math.isfinite(fps):
            raise ValueError(f"fps must be a finite number, not {fps}")
        rate = Fraction(float(fps)).limit_denominator(_FLOAT_RATE_DENOMINATOR)
    else:
        raise TypeError(f"fps must be a number of frames per second, not {type(fps).__name__}")
    if rate <= 0:
        raise ValueError(f"fps must be above 0, not {rate}")
    if rate.numerator > _RATE_NUM_MAX or rate.denominator > _RATE_DEN_MAX:
        raise ValueError(f"fps {rate} does not fit the host's clock: numerator at most "
                         f"{_RATE_NUM_MAX}, denominator at most {_RATE_DEN_MAX}")
    return rate


def last_frame(rate):
    """The last frame the host's clock reaches at ``rate``."""
    return _CLOCK_MAX // rate.denominator


def choice(name, value, choices):
    """``value``, one of ``choices`` (case ignored)."""
    if not isinstance(value, str):
        raise TypeError(f"{name} must be one of {', '.join(map(repr, choices))}, "
                        f"not {type(value).__name__}")
    if value.lower() not in choices:
        raise ValueError(f"{name} must be one of {', '.join(map(repr, choices))}, not {value!r}")
    return value.lower()


# Most sessions a clip renders with at once, as the command line's --sessions:
# each holds a module instance and frames of its own.
MAX_WORKERS = _core.max_sessions


def worker_count(workers):
    """The sessions that render in parallel without smoothing: by default one
    per CPU this process may run on."""
    if workers is None:
        try:
            return max(1, len(os.sched_getaffinity(0)))
        except (AttributeError, OSError):
            return max(1, os.cpu_count() or 1)
    if _is_bool(workers) or not isinstance(workers, numbers.Integral):
        raise TypeError(f"workers must be an int or None, not {type(workers).__name__}")
    if not 1 <= workers <= MAX_WORKERS:
        raise ValueError(f"workers must be 1 to {MAX_WORKERS}, not {workers}")
    return int(workers)
