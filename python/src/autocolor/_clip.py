"""Frame streams: Clip and its process()."""

from . import _core, _images, _params


@_params.documented
class Clip:
    """Settings for correcting a clip, frame after frame, as a video host does.

    fps: the clip's frame rate: an int, a fractions.Fraction (PyAV's
        ``stream.average_rate``), a float (OpenCV's ``CAP_PROP_FPS``; taken as
        the nearest fraction, so 29.97002997 is 30000/1001) or a string
        ("25", "29.97", "30000/1001").  Smoothing counts its window in frames
        of this rate.
    {parameters}
    host: "compositing" or "editing", which host application to play.
    order: "rgb", or "bgr" for frames in OpenCV's blue, green, red order.
    workers: sessions of the module that render frames in parallel when
        smoothing is 0 throughout, from 1 to the most the command line's
        --sessions takes (default: one per CPU the process may run on).
        With smoothing each frame depends on its neighbours and one session
        renders them in order.

    A parameter left out takes the module's default, as in ``autocolor
    apply``: no smoothing and no scene detection unless asked for (smoothing
    over 1 s or so, with scene_detect=True, is what a video usually wants).
    Any of the six effect parameters may also be keyframes,
    ``{frame: value}`` with frames counted from 0: sliders move linearly
    between keys, checkboxes hold a key's value until the next key, and the
    first and last keys' values hold before and after them, as the
    command-line tool's FRAME:VALUE keys do.

    A Clip holds settings only; each process() call is a run of its own.
    Raises TypeError or ValueError for settings it does not take.
    """

    def __init__(self, fps, smoothing=_params.default("smoothing"),
                 scene_detect=_params.default("scene_detect"),
                 black_clip=_params.default("black_clip"), white_clip=_params.default("white_clip"),
                 snap_neutral=_params.default("snap_neutral"), blend=_params.default("blend"),
                 host="compositing", order="rgb", workers=None):
        self._fps = _params.frame_rate(fps)
        self._values = {"smoothing": smoothing, "scene_detect": scene_detect,
                        "black_clip": black_clip, "white_clip": white_clip,
                        "snap_neutral": snap_neutral, "blend": blend}
        self._timelines = _params.timelines(self._values, _params.last_frame(self._fps))
        self._host = _params.choice("host", host, _params.HOSTS)
        self._order = _params.choice("order", order, _params.ORDERS)
        self._workers = _params.worker_count(workers)

    @property
    def fps(self):
        """The frame rate as an exact fractions.Fraction."""
        return self._fps

    def __repr__(self):
        settings = ", ".join(f"{k}={v!r}" for k, v in self._values.items())
        return (f"autocolor.Clip(fps={str(self._fps)!r}, {settings}, host={self._host!r}, "
                f"order={self._order!r}, workers={self._workers})")

    def process(self, frames):
        """Corrects ``frames`` and yields the corrected frames in order.

        frames: any iterable of arrays (a list, a generator, a reader), all
            of one shape and sample type, each as correct() takes an image.

        Returns a generator: it reads the input as its output is consumed,
        each frame as far ahead as the smoothing window needs (with smoothing
        1 s at 30 fps, 15 frames) and no further, so that memory stays
        bounded by the window however long the clip.  Rendering runs on
        threads of its own, without the GIL.  The output equals
        ``autocolor apply`` on the same frames, byte for byte.

        Raises TypeError or ValueError, naming the frame, for a frame of
        another type or shape, and RuntimeError if the module fails.
        Stopping early (break, close()) stops the rendering too.
        """
        stream = _core.FrameStream(self._fps.numerator, self._fps.denominator, self._host,
                                   self._timelines, self._workers, self._order)
        try:
            for index, frame in enumerate(frames):
                stream.push(_images.checked_image(frame, f"frame {index}"))
                # Without waiting, unless the frames on their way reached the limit.
                while (corrected := stream.pop(stream.full())) is not None:
                    yield corrected
            stream.end()
            while (corrected := stream.pop(True)) is not None:
                yield corrected
            stream.finish()
        finally:
            stream.close()
