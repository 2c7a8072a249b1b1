"""Where the pictures come from and what the first one does: Engine(source=...) in the texts
of VISTEL_SOURCE, background="first", a file's length after its end, and the README's two
recipes (a colour, and what moves) run as written on the test pattern."""
import os
import pathlib
import re
import subprocess

import numpy as np
import pytest

import vistel
from conftest import random_picture

NO_CAMERA = "/dev/vistel-no-such-camera"  # a source that never sends a frame
README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


@pytest.fixture(scope="module")
def clip(tmp_path_factory):
    """12 frames of 32 x 24 at 10 per second, frame n of level 20 + 7 (n - 1) (make-clip)."""
    path = str(tmp_path_factory.mktemp("clip") / "numbered.avi")
    subprocess.run([os.environ["VISTEL_MAKE_CLIP"], path, "32", "24", "10", "12"], check=True)
    return path


def frame_of(engine):
    return round((int(engine.camera[0, 0, 0]) - 20) / 7) + 1  # make-clip's levels


def frames_to_the_end(engine):
    shown = []
    while engine.wait_frame(20.0):
        engine.update()
        shown.append(frame_of(engine))
    return shown


def test_the_source_argument_wins_over_vistel_source(monkeypatch, clip):
    monkeypatch.setenv("VISTEL_SOURCE", NO_CAMERA)
    with vistel.Engine(32, 24, source="every-frame:" + clip) as e:
        assert e.start_status == 0
        assert frames_to_the_end(e) == list(range(1, 13)) and e.source_ended
    for source in ("pattern", pathlib.Path(clip)):  # a text, an os.PathLike
        with vistel.Engine(32, 24, source=source) as e:
            assert e.start_status == 0 and e.wait_frame(20.0)
            e.update()
            assert e.camera.any() and not e.source_ended
    with vistel.Engine(32, 24) as e:  # None: VISTEL_SOURCE again
        assert e.start_status != 0


def test_a_source_that_cannot_start_gives_black_frames(tmp_path):
    with vistel.Engine(16, 12, source=str(tmp_path / "missing.avi")) as e:
        assert e.start_status != 0 and not e.wait_frame(0.05)
        e.update()
        assert not e.camera.any() and not e.frame_is_new


class BytesPath:
    def __fspath__(self):
        return b"pattern"


@pytest.mark.parametrize("arguments, error, message", [
    ({"source": ""}, ValueError, r"needs a source, got \"\""),
    ({"source": "pat\0tern"}, ValueError, "NUL"),
    ({"source": 3}, TypeError, "takes a str or an os.PathLike, got <class 'int'>"),
    ({"source": b"pattern"}, TypeError, "got <class 'bytes'>"),
    ({"source": BytesPath()}, TypeError, "takes a path as str, got <class 'bytes'>"),
    ({"background": "last"}, ValueError, r"takes None .* or \"first\" .*, got 'last'"),
    ({"background": True}, TypeError, "got <class 'bool'>"),
])
def test_bad_source_and_background_arguments(arguments, error, message):
    with pytest.raises(error, match=message):
        vistel.Engine(16, 12, **arguments)


def test_the_length_of_a_file_stays_known_after_its_end(clip):
    """Asked for only once the file has ended, the length is still there."""
    with vistel.Engine(32, 24, source="every-frame:" + clip) as e:
        assert len(frames_to_the_end(e)) == 12 and e.source_ended
        assert e.source_frame_count == 12 and abs(e.source_duration - 1.2) < 0.01


def test_the_first_frame_becomes_the_background(engines):
    first, second, third = (random_picture(12, 16, seed=s) for s in range(3))
    plain = engines(16, 12)
    e = vistel.Engine(16, 12, source=NO_CAMERA, background="first")
    try:
        e.adaptivity = 2.0
        e.track_not_color(0, 0, 0, 1)
        e.min_density = 1
        e.update()  # no frame came: nothing to take yet
        assert not e.frame_is_new and e.adaptivity == 2.0
        e.inject(first)
        e.update()
        assert np.array_equal(e.retina, first) and not e.difference.any()
        assert not e.mask.any() and len(e.boxes) == 0 and e.adaptivity == 2.0
        # From the next frame on, the retina moves as the adaptivity says.
        e.inject(second)
        e.update()
        plain.adaptivity = 2.0
        for picture in (first, second):  # the same steps from a retina equal to the first
            plain.inject(picture)
            plain.update()
            if picture is first:
                plain.adapt()
        assert np.array_equal(e.retina, plain.retina)
        assert np.array_equal(e.difference, plain.difference) and e.difference.any()
        e.inject(third)
        e.update()
        plain.inject(third)
        plain.update()
        assert np.array_equal(e.retina, plain.retina)
    finally:
        e.close()


def readme_block(heading):
    """The first ```python block after the README's heading of that text."""
    text = README.read_text()
    at = text.index("\n" + heading + "\n")
    return re.search(r"```python\n(.*?)```", text[at:], re.S).group(1)


def run_recipe(heading):
    """The README's block run here as written; what it prints, one list per print."""
    printed = []
    code = readme_block(heading)
    assert 'source="pattern"' in code
    exec(compile(code, "README: " + heading, "exec"),
         {"print": lambda *values: printed.append([np.asarray(v).tolist() for v in values])})
    return printed


def test_the_readme_recipe_for_a_colour_finds_the_patterns_ball():
    printed = run_recipe("### Track a colour")
    assert len(printed) == 10
    boxes = [p[0] for p in printed]
    for frame in boxes:
        assert len(frame) == 1, boxes  # the ball and nothing else
        x1, y1, x2, y2 = frame[0]
        assert 20 <= x2 - x1 <= 60 and 20 <= y2 - y1 <= 60, boxes
    assert len({tuple(f[0]) for f in boxes}) > 1, boxes  # and it moves


def test_the_readme_recipe_for_motion_finds_the_moving_ball():
    printed = run_recipe("### Track what moves")
    assert len(printed) == 10
    boxes = [p[0] for p in printed]
    assert boxes[0] == [], boxes  # the first frame is the background
    assert all(len(frame) >= 1 for frame in boxes[1:]), boxes
