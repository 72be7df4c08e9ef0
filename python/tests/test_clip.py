"""Clip.process: frame streams with smoothing and keyframes, against the tool."""

import itertools

import numpy as np
import pytest

import autocolor
from conftest import make_clip

# Each case runs the same frames through Clip.process and `autocolor apply`.
# Smoothing windows of 7 frames each side (0.5 s at 25 fps) and more reach
# past both ends of the 20-frame clips, so the windows cut short at the start
# and at the end are covered, and the scene cut half-way.
CLIP_CASES = {
    # Nothing given: the module's defaults, as `autocolor apply` with no options.
    "the module's defaults": dict(bits=8, alpha=False, fps="25", params={}),
    "8-bit, smoothing, scene cut": dict(
        bits=8, alpha=False, fps="25", params=dict(smoothing=0.5, scene_detect=True)),
    "16-bit RGBA, NTSC rate, editing host": dict(
        bits=16, alpha=True, fps="30000/1001", host="editing",
        params=dict(smoothing=0.4, scene_detect=False, snap_neutral=True)),
    "keyed analysis parameters": dict(
        bits=8, alpha=False, fps="25",
        params=dict(smoothing=0.3, scene_detect=True, black_clip={0: 0.1, 8: 2.0},
                    white_clip={5: 1.0}, snap_neutral={0: False, 12: True})),
    "keyed smoothing and blend": dict(
        bits=16, alpha=False, fps="24",
        params=dict(smoothing={0: 0.0, 10: 0.8}, scene_detect={0: True, 15: False},
                    blend={0: 0.0, 19: 60.0})),
    "no smoothing, keyed clip": dict(
        bits=8, alpha=True, fps="25",
        params=dict(smoothing=0.0, black_clip={2: 0.0, 17: 3.0}, snap_neutral=True)),
}


@pytest.mark.parametrize("case", CLIP_CASES.values(), ids=CLIP_CASES.keys())
def test_process_equals_the_tool(cli, case):
    frames = make_clip(frames=20, bits=case["bits"], alpha=case["alpha"])
    host = case.get("host", "compositing")
    expected = cli.apply(frames, fps=case["fps"], host=host, **case["params"])
    # One session, and several in parallel where the frames allow it.
    for workers in (1, 3):
        clip = autocolor.Clip(case["fps"], host=host, workers=workers, **case["params"])
        got = list(clip.process(iter(frames)))
        assert len(got) == len(expected)
        for i, (g, e) in enumerate(zip(got, expected)):
            np.testing.assert_array_equal(g, e, err_msg=f"frame {i}, {workers} workers")


def test_process_takes_any_iterable_and_any_length():
    frames = make_clip(frames=6, bits=8)
    clip = autocolor.Clip(25, smoothing=1.0, order="bgr")
    from_list = list(clip.process(frames))
    assert len(from_list) == 6
    for other in (tuple(frames), (f for f in frames), map(np.asarray, frames)):
        for a, b in zip(clip.process(other), from_list):
            np.testing.assert_array_equal(a, b)
    assert list(clip.process([])) == []
    one = list(clip.process(frames[:1]))
    np.testing.assert_array_equal(one[0], autocolor.correct(frames[0], order="bgr"))


@pytest.mark.parametrize("fps, smoothing", [(25, 1.0), ("30000/1001", 0.3), (50, 0.0)])
def test_reads_ahead_as_far_as_the_window_and_no_further(fps, smoothing):
    # The window: N = fps * seconds + 0.5 frames, truncated; half of it (N + 1)
    # // 2 on each side.  A frame comes out once the frame half ahead of it
    # has been read, and no more than a few frames later than that.
    rate = autocolor.Clip(fps).fps
    half = (int(rate * smoothing + 0.5) + 1) // 2
    slack = 3 if smoothing else 2 * 2  # pipeline frames, or two frames per worker
    read = 0
    frame = make_clip(frames=1, height=8, width=8)[0]

    def endless():
        nonlocal read
        while True:
            read += 1
            yield frame

    clip = autocolor.Clip(fps, smoothing=smoothing, workers=2)
    outputs = clip.process(endless())
    for produced in range(1, 60):
        next(outputs)
        if smoothing:
            assert read >= produced + half
        assert read <= produced + half + slack
    outputs.close()
    stopped_at = read
    assert list(outputs) == [] and read == stopped_at


def test_bad_frames_stop_the_stream_with_a_reason():
    frames = make_clip(frames=5, bits=8)
    clip = autocolor.Clip(25, smoothing=0.2)
    with pytest.raises(ValueError, match=r"frame 3 is 24x32x4 uint8; the clip's frames are "
                                         r"24x32x3 uint8"):
        list(clip.process(frames[:3] + [np.dstack([frames[3], frames[3][..., :1]])]))
    with pytest.raises(ValueError, match="frame 2 .* uint16"):
        list(clip.process(frames[:2] + [frames[2].astype(np.uint16)]))
    with pytest.raises(TypeError, match="frame 1 must hold uint8 or uint16 samples, not float64"):
        list(clip.process([frames[0], frames[1] / 255.0]))

    def failing():
        yield from frames[:2]
        raise OSError("the camera went away")

    with pytest.raises(OSError, match="camera"):
        list(clip.process(failing()))
    # The clip is still good for another run.
    assert len(list(clip.process(frames))) == 5


CLIP_REJECTED = {
    "zero fps": (dict(fps=0), ValueError, "fps must be above 0"),
    "NaN fps": (dict(fps=float("nan")), ValueError, "finite"),
    "text fps": (dict(fps="fast"), ValueError, "not a frame rate"),
    "no fps": (dict(fps=None), TypeError, "fps must be a number"),
    "smoothing too long": (dict(smoothing=10.5), ValueError, "smoothing must be 0 to 10"),
    "NaN key": (dict(blend={3: float("nan")}), ValueError, "blend at frame 3 must be a number"),
    "negative key frame": (dict(black_clip={-1: 0.5}), ValueError, "count from 0"),
    "fractional key frame": (dict(black_clip={1.5: 0.5}), TypeError, "int frames"),
    "no keys": (dict(white_clip={}), ValueError, "at least one"),
    "key beyond the clock": (dict(fps="30000/1001", smoothing={3_000_000: 1.0}), ValueError,
                             "beyond the host's clock"),
    "checkbox of 2": (dict(scene_detect=2), ValueError, "scene_detect is on or off"),
    "no workers": (dict(workers=0), ValueError, "workers must be 1 to 256"),
    "too many workers": (dict(workers=100000), ValueError, "workers must be 1 to 256, not 100000"),
    "unknown order": (dict(order="yuv"), ValueError, "order must be one of"),
}


@pytest.mark.parametrize("args, error, words", CLIP_REJECTED.values(), ids=CLIP_REJECTED.keys())
def test_clip_refuses_settings_with_a_reason(args, error, words):
    args = {"fps": 25, **args}
    with pytest.raises(error, match=words):
        autocolor.Clip(**args)


def test_fps_is_kept_exact():
    assert autocolor.Clip(29.97).fps == autocolor.Clip("2997/100").fps
    assert str(autocolor.Clip(30000 / 1001).fps) == "30000/1001"
    assert str(autocolor.Clip(np.int64(25)).fps) == "25"


def test_stopping_early_stops_the_rendering():
    frames = itertools.islice(itertools.cycle(make_clip(frames=4)), 1000)
    for smoothing in (1.0, 0.0):
        outputs = autocolor.Clip(25, smoothing=smoothing, workers=4).process(frames)
        assert next(outputs).shape == (24, 32, 3)
        outputs.close()
        with pytest.raises(StopIteration):
            next(outputs)
