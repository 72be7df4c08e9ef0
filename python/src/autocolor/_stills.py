"""One image at a time: correct() and analyze()."""

import json

from . import _core, _images, _params


@_params.documented
def correct(image, black_clip=_params.default("black_clip"),
            white_clip=_params.default("white_clip"),
            snap_neutral=_params.default("snap_neutral"), blend=_params.default("blend"),
            host="compositing", order="rgb"):
    """Removes the colour cast of one image and returns the corrected copy.

    image: an H x W x 3 (RGB) or H x W x 4 (RGBA) NumPy array of uint8 or
        uint16 samples, in any memory layout (slices and views are fine).
        16-bit samples cross the module's 16-bit range as the command-line
        tool's do (see the package's help); alpha is returned unchanged.
    {parameters}
    host: "compositing" or "editing", which host application to play; the
        result is the same, through the host's own pixel layout.
    order: "rgb", or "bgr" for arrays in OpenCV's blue, green, red order.

    Returns a new C-ordered array of the image's shape, type and order.
    Raises TypeError for other sample types, ValueError for other shapes and
    for parameters out of range (NaN included), RuntimeError if the module
    fails.
    """
    image = _images.checked_image(image)
    params = _params.timelines({"black_clip": black_clip, "white_clip": white_clip,
                                "snap_neutral": snap_neutral, "blend": blend})
    return _core.correct(image, _params.choice("order", order, _params.ORDERS),
                         _params.choice("host", host, _params.HOSTS), params)


@_params.documented
def analyze(image, black_clip=_params.default("black_clip"),
            white_clip=_params.default("white_clip"),
            snap_neutral=_params.default("snap_neutral"), order="rgb"):
    """The levels Auto Color finds in one image, without correcting it.

    Takes the image and the analysis parameters as correct() does:
    {parameters}

    Returns ``{"red": [...], "green": [...], "blue": [...]}``, each
    channel's levels as five integers on the 8-bit scale: input black, input
    white, output black, output white and the midtone gamma times 100 (100
    is a straight line).  These are the levels ``autocolor analyze`` prints
    for the same frame, and the levels correct() applies with blend 0.
    """
    image = _images.checked_image(image)
    line = json.loads(_core.analyze(
        image, _params.choice("order", order, _params.ORDERS),
        _params.scalar("black_clip", black_clip), _params.scalar("white_clip", white_clip),
        bool(_params.scalar("snap_neutral", snap_neutral))))
    del line["frame"]  # one image: the tool's frame number means nothing here
    return line
