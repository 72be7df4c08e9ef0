"""The examples of docs/python.md, run as they are printed there on tiny clips."""

import re
import shutil
import subprocess
import sys

import numpy as np
import pytest

from conftest import REPO, make_clip


def readme_example(name):
    """The code block that follows ``<!-- example: name -->`` in docs/python.md."""
    text = (REPO / "docs" / "python.md").read_text()
    match = re.search(rf"<!-- example: {name} -->\n```python\n(.*?)```", text, re.S)
    assert match, f"docs/python.md has no example {name}"
    return match.group(1)


def run_example(name, folder):
    script = folder / f"example_{name}.py"  # not named like the module it imports
    script.write_text(readme_example(name))
    done = subprocess.run([sys.executable, str(script)], cwd=folder, capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr


@pytest.fixture
def video(tmp_path):
    """input.mp4: one second of 64x48 H.264 at 10 fps with AAC audio."""
    if not shutil.which("ffmpeg"):
        pytest.skip("ffmpeg is needed to make the test video")
    subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                    "testsrc2=size=64x48:rate=10:duration=1", "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=1", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                    "-c:a", "aac", "-shortest", str(tmp_path / "input.mp4")], check=True,
                   timeout=60)
    return tmp_path / "input.mp4"


def test_opencv_example(video):
    cv2 = pytest.importorskip("cv2")
    run_example("opencv", video.parent)
    capture = cv2.VideoCapture(str(video.parent / "output.mp4"))
    frames = 0
    while (frame := capture.read()[1]) is not None:
        assert frame.shape == (48, 64, 3)
        frames += 1
    assert frames == 10


def test_imageio_example(tmp_path):
    imageio = pytest.importorskip("imageio")
    (tmp_path / "timelapse").mkdir()
    for i, frame in enumerate(make_clip(frames=4, height=24, width=32)):
        imageio.imwrite(str(tmp_path / "timelapse" / f"img_{i:03d}.jpg"), frame)
    run_example("imageio", tmp_path)
    written = sorted((tmp_path / "corrected").glob("*.jpg"))
    assert [p.name for p in written] == [f"img_{i:03d}.jpg" for i in range(4)]
    assert all(imageio.imread(str(p)).shape == (24, 32, 3) for p in written)


def test_pyav_example_keeps_the_audio(video):
    av = pytest.importorskip("av")
    run_example("pyav", video.parent)

    def streams(path):
        with av.open(str(path)) as container:
            audio = [bytes(p) for p in container.demux(container.streams.audio[0]) if p.size]
        with av.open(str(path)) as container:
            frames = [f.to_ndarray(format="rgb24") for f in container.decode(video=0)]
        return audio, frames

    audio_in, frames_in = streams(video)
    audio_out, frames_out = streams(video.parent / "output.mp4")
    assert audio_out == audio_in
    assert len(frames_out) == len(frames_in) and frames_out[0].shape == (48, 64, 3)
    # The picture went through the correction: the clip's colours changed.
    assert np.abs(frames_out[5].astype(int) - frames_in[5]).mean() > 1
