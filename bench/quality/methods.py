"""The methods compared, one row each: what a user types, as a command line.

Every method reads the same PNG file and writes a PNG of the same depth
(8-bit in, 8-bit out; 16-bit in, 16-bit out), which the benchmark reads back
with one reader. ffmpeg converts to whatever pixel format each filter takes
(planar float for grayworld, YUV for colorcorrect) and back, as it does for
a user; it runs on one thread (-threads 1 -filter_threads 1), which changes
no pixel, to keep the benchmark's CPU to one core per job.
"""

import dataclasses

FFMPEG = ["ffmpeg", "-nostdin", "-v", "error", "-y", "-threads", "1", "-filter_threads", "1"]


@dataclasses.dataclass(frozen=True)
class Method:
    key: str
    label: str
    family: str  # "none", "autocolor", "ffmpeg", "imagemagick"
    args: tuple = ()  # the tool's options, the ffmpeg filter graph, or ImageMagick's operators

    def still_command(self, tool, source, target, depth):
        if self.family == "autocolor":
            return [tool, "apply", "-q", "-y", "--sessions", "1", *self.args, source, target]
        if self.family == "ffmpeg":
            pix_fmt = "rgb24" if depth == 8 else "rgb48be"
            return [*FFMPEG, "-i", source, "-vf", self.args[0], "-frames:v", "1", "-update", "1",
                    "-pix_fmt", pix_fmt, target]
        if self.family == "imagemagick":
            return ["convert", source, *self.args, ("PNG24:" if depth == 8 else "PNG48:") + target]
        return ["cp", source, target]

    def clip_command(self, tool, source_pattern, target_pattern, fps):
        """An 8-bit PNG sequence numbered from 0 in, the same out."""
        if self.family == "autocolor":
            return [tool, "apply", "-q", "-y", "--fps", str(fps), "--sessions", "2", *self.args,
                    source_pattern, target_pattern]
        if self.family == "ffmpeg":
            return [*FFMPEG, "-framerate", str(fps), "-start_number", "0", "-i", source_pattern,
                    "-vf", self.args[0], "-pix_fmt", "rgb24", "-start_number", "0", target_pattern]
        raise ValueError(f"{self.key}: no clip command")

    def shown(self, kind="still"):
        """The command as the page prints it, with placeholder file names."""
        if self.family == "none":
            return "(the input itself)"
        if kind == "still":
            argv = self.still_command("autocolor", "in.png", "out.png", 8)
        else:
            argv = self.clip_command("autocolor", "in_%04d.png", "out_%04d.png", 25)
        return " ".join(a if " " not in a else f"'{a}'" for a in argv)


def tool(key, label, *args):
    return Method(key, label, "autocolor", tuple(args))


def ffmpeg(key, label, graph):
    return Method(key, label, "ffmpeg", (graph,))


def magick(key, label, *args):
    return Method(key, label, "imagemagick", tuple(args))


STILL_METHODS = [
    Method("none", "no correction", "none"),
    tool("ac", "autocolor (defaults: clips 0.1 %)"),
    tool("ac-snap", "autocolor --snap-neutral", "--snap-neutral"),
    tool("ac-clip0", "autocolor, clips 0 %", "--black-clip", "0", "--white-clip", "0"),
    tool("ac-clip0.5", "autocolor, clips 0.5 %", "--black-clip", "0.5", "--white-clip", "0.5"),
    tool("ac-clip2", "autocolor, clips 2 %", "--black-clip", "2", "--white-clip", "2"),
    tool("ac-snap-clip0.5", "autocolor --snap-neutral, clips 0.5 %", "--snap-neutral",
         "--black-clip", "0.5", "--white-clip", "0.5"),
    ffmpeg("ff-grayworld", "ffmpeg grayworld", "grayworld"),
    ffmpeg("ff-ge-gw", "ffmpeg greyedge, grey world", "greyedge=difford=0:minknorm=1:sigma=0"),
    ffmpeg("ff-ge-sog", "ffmpeg greyedge, shades of grey (p 5)", "greyedge=difford=0:minknorm=5:sigma=0"),
    ffmpeg("ff-ge-ge", "ffmpeg greyedge, grey edge (1st order, p 5, σ 2)", "greyedge=difford=1:minknorm=5:sigma=2"),
    ffmpeg("ff-normalize", "ffmpeg normalize", "normalize"),
    ffmpeg("ff-cc-average", "ffmpeg colorcorrect, analyze average", "colorcorrect=analyze=average"),
    ffmpeg("ff-cc-minmax", "ffmpeg colorcorrect, analyze minmax", "colorcorrect=analyze=minmax"),
    magick("im-autolevel", "ImageMagick -auto-level", "-auto-level"),
    magick("im-autolevel-rgb", "ImageMagick -channel RGB -auto-level", "-channel", "RGB", "-auto-level"),
    magick("im-stretch", "ImageMagick -contrast-stretch 0.1%x0.1%", "-contrast-stretch", "0.1%x0.1%"),
    magick("im-stretch-rgb", "ImageMagick -channel RGB -contrast-stretch 0.1%x0.1%", "-channel", "RGB",
           "-contrast-stretch", "0.1%x0.1%"),
]

# Clips at 25 frames a second: windows of 0.5, 1 and 2 s are 12, 25 and 50
# frames of normalize's history.
CLIP_FPS = 25
CLIP_METHODS = [Method("none", "no correction", "none"), tool("ac-s0", "autocolor --smoothing 0")]
for seconds in ("0.5", "1", "2"):
    CLIP_METHODS.append(tool(f"ac-s{seconds}", f"autocolor --smoothing {seconds}", "--smoothing", seconds))
    CLIP_METHODS.append(tool(f"ac-s{seconds}-sd", f"autocolor --smoothing {seconds} --scene-detect",
                             "--smoothing", seconds, "--scene-detect"))
CLIP_METHODS += [
    ffmpeg("ff-normalize", "ffmpeg normalize", "normalize"),
    ffmpeg("ff-normalize-12", "ffmpeg normalize=smoothing=12 (0.5 s)", "normalize=smoothing=12"),
    ffmpeg("ff-normalize-25", "ffmpeg normalize=smoothing=25 (1 s)", "normalize=smoothing=25"),
    ffmpeg("ff-normalize-50", "ffmpeg normalize=smoothing=50 (2 s)", "normalize=smoothing=50"),
    ffmpeg("ff-deflicker", "ffmpeg deflicker (5 frames)", "deflicker"),
    ffmpeg("ff-deflicker-25", "ffmpeg deflicker=size=25 (1 s)", "deflicker=size=25"),
]
