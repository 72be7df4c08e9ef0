"""correct() and analyze(): one image, against the command-line tool."""

import numpy as np
import pytest

import autocolor
from conftest import file16, host16, make_clip

STILL_CASES = {
    "8-bit RGB": dict(bits=8, alpha=False, params={}),
    "8-bit RGBA, snap, blend": dict(bits=8, alpha=True,
                                    params=dict(snap_neutral=True, blend=35.0, black_clip=1.5)),
    "16-bit RGB, clips": dict(bits=16, alpha=False, params=dict(black_clip=0.0, white_clip=4.25)),
    "16-bit RGBA, editing host": dict(bits=16, alpha=True, host="editing",
                                      params=dict(snap_neutral=True, blend=70.0)),
}


@pytest.mark.parametrize("case", STILL_CASES.values(), ids=STILL_CASES.keys())
def test_correct_equals_the_tool(cli, case):
    image = make_clip(frames=1, bits=case["bits"], alpha=case["alpha"])[0]
    host = case.get("host", "compositing")
    expected = cli.apply([image], host=host, **case["params"])[0]
    before = image.copy()
    got = autocolor.correct(image, host=host, **case["params"])
    assert got.dtype == image.dtype and got.shape == image.shape
    np.testing.assert_array_equal(got, expected)
    np.testing.assert_array_equal(image, before)  # a new array; the input untouched


@pytest.mark.parametrize("bits", [8, 16])
@pytest.mark.parametrize("params", [{}, dict(black_clip=2.0, white_clip=0.0, snap_neutral=True)])
def test_analyze_equals_the_tool(cli, bits, params):
    image = make_clip(frames=1, bits=bits)[0]
    expected = cli.analyze([image], **params)[0]
    # Where the frame stands in the clip (its index and time, and for the
    # tool's sequence the file's number) is the tool's, not the image's.
    del expected["frame"], expected["number"], expected["time"]
    assert autocolor.analyze(image, **params) == expected


def test_16_bit_samples_cross_as_the_tool_converts_them():
    # Blending the original back in fully returns the input as the host saw
    # it: every colour sample is the round trip through the host's range.
    rng = np.random.default_rng(3)
    image = rng.integers(0, 65536, (9, 13, 4), dtype=np.uint16)
    got = autocolor.correct(image, blend=100.0)
    np.testing.assert_array_equal(got[..., :3], file16(host16(image[..., :3])))
    # Alpha is not sent through that round trip, which would change odd values.
    np.testing.assert_array_equal(got[..., 3], image[..., 3])


def test_layouts_and_orders_give_the_same_result():
    image = make_clip(frames=1, height=30, width=40, bits=16, alpha=True)[0]
    expected = autocolor.correct(image, snap_neutral=True)
    bigger = np.zeros((60, 80, 5), np.uint16)
    bigger[::2, ::2, 1:5] = image
    views = {
        "strided": bigger[::2, ::2, 1:5],
        "negative strides": np.ascontiguousarray(image[::-1, ::-1])[::-1, ::-1],
        "fortran": np.asfortranarray(image),
        "big-endian": image.astype(">u2"),
    }
    for name, view in views.items():
        np.testing.assert_array_equal(autocolor.correct(view, snap_neutral=True), expected,
                                      err_msg=name)
    bgr = image[..., [2, 1, 0, 3]]
    got = autocolor.correct(bgr, snap_neutral=True, order="bgr")
    np.testing.assert_array_equal(got, expected[..., [2, 1, 0, 3]])
    assert autocolor.analyze(bgr, order="bgr") == autocolor.analyze(image)


IMAGE = np.zeros((4, 5, 3), np.uint8)
REJECTED = {
    "float samples": (dict(image=IMAGE.astype(np.float32)), TypeError, "uint8 or uint16"),
    "signed samples": (dict(image=IMAGE.astype(np.int16)), TypeError, "int16"),
    "bool samples": (dict(image=IMAGE.astype(bool)), TypeError, "bool"),
    "grey": (dict(image=IMAGE[..., 0]), ValueError, "height x width x 3"),
    "two channels": (dict(image=IMAGE[..., :2]), ValueError, "shape (4, 5, 2)"),
    "empty": (dict(image=IMAGE[:0]), ValueError, "empty"),
    "NaN clip": (dict(black_clip=float("nan")), ValueError, "black_clip must be a number, not NaN"),
    "clip above 10": (dict(white_clip=10.5), ValueError, "white_clip must be 0 to 10, not 10.5"),
    "negative blend": (dict(blend=-1), ValueError, "blend must be 0 to 100"),
    "text clip": (dict(black_clip="0.5"), TypeError, "black_clip must be a number, not str"),
    "half a checkbox": (dict(snap_neutral=0.5), ValueError, "snap_neutral is on or off"),
    "keys for a still": (dict(black_clip={0: 0.5}), TypeError, "one value here"),
    "unknown host": (dict(host="browser"), ValueError, "host must be one of"),
    "unknown order": (dict(order="rgba"), ValueError, "order must be one of"),
}


@pytest.mark.parametrize("args, error, words", REJECTED.values(), ids=REJECTED.keys())
def test_correct_refuses_with_a_reason(args, error, words):
    args = {"image": IMAGE, **args}
    with pytest.raises(error, match=words.replace("(", r"\(").replace(")", r"\)")):
        autocolor.correct(**args)


def test_analyze_refuses_like_correct():
    with pytest.raises(TypeError, match="uint8 or uint16"):
        autocolor.analyze(IMAGE.astype(np.float64))
    with pytest.raises(ValueError, match="black_clip must be a number, not NaN"):
        autocolor.analyze(IMAGE, black_clip=float("nan"))
