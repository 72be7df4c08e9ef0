"""Runs a gst-launch-1.0 pipeline description through gst-python with
keyframes on the element's properties, as an application does, and fails
on any error the pipeline posts.

usage: pipeline_keyframes.py DESCRIPTION KEYS...
A key is PROPERTY:MODE:TIME_NS=VALUE,... (MODE linear or none), set on the
element named "ac" through an absolute direct control binding.
"""
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstController", "1.0")
from gi.repository import Gst, GstController  # noqa: E402


def bind(element, key):
    prop, mode, points = key.split(":", 2)
    source = GstController.InterpolationControlSource()
    source.set_property(
        "mode",
        GstController.InterpolationMode.LINEAR if mode == "linear" else GstController.InterpolationMode.NONE,
    )
    for point in points.split(","):
        time, value = point.split("=")
        source.set(int(time), float(value))
    element.add_control_binding(GstController.DirectControlBinding.new_absolute(element, prop, source))


def main():
    Gst.init(None)
    pipeline = Gst.parse_launch(sys.argv[1])
    element = pipeline.get_by_name("ac")
    for key in sys.argv[2:]:
        bind(element, key)
    pipeline.set_state(Gst.State.PLAYING)
    message = pipeline.get_bus().timed_pop_filtered(
        120 * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR
    )
    pipeline.set_state(Gst.State.NULL)
    if message is None:
        sys.exit("the pipeline did not finish")
    if message.type == Gst.MessageType.ERROR:
        error, debug = message.parse_error()
        sys.exit(f"{error.message}: {debug}")


main()
