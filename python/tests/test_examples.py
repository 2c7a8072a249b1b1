"""The two examples, run as a user runs them: on the test pattern, and on a video file made
here (a white square on black), whose glob the examples must find where it is drawn."""
import os
import re
import subprocess
import sys

import cv2
import numpy as np
import pytest

EXAMPLES = os.environ["VISTEL_EXAMPLES"]
SQUARE = (100, 80, 149, 129)  # x1, y1, x2, y2 of the white square in the video, inclusive
FRAME_LINE = re.compile(r"frame (\d+): (\d+) globs$")
GLOB_LINE = re.compile(r"  glob (\d+): box \((\d+), (\d+)\)-\((\d+), (\d+)\) "
                       r"center \((\d+), (\d+)\) (\d+) pixels$")


@pytest.fixture(scope="module")
def square_video(tmp_path_factory):
    """2 s of a white square on black, 320 x 240, MJPEG in AVI."""
    path = str(tmp_path_factory.mktemp("video") / "square.avi")
    writer = cv2.VideoWriter(path, cv2.VideoWriter_fourcc(*"MJPG"), 10, (320, 240))
    frame = np.zeros((240, 320, 3), np.uint8)
    x1, y1, x2, y2 = SQUARE
    frame[y1:y2 + 1, x1:x2 + 1] = 255
    for _ in range(20):
        writer.write(frame)
    writer.release()
    assert os.path.getsize(path) > 0
    return path


def run_example(name, *args):
    done = subprocess.run([sys.executable, os.path.join(EXAMPLES, name), *args],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    return done.stdout


def parse_frames(output):
    """[[(box, center, pixels), ...] per frame] from print_globs.py's output."""
    frames = []
    for line in output.splitlines():
        if FRAME_LINE.match(line):
            number, count = map(int, FRAME_LINE.match(line).groups())
            assert number == len(frames) + 1
            frames.append([])
            expected = count
        else:
            m = GLOB_LINE.match(line)
            assert m, "unexpected line %r" % line
            g, *values = map(int, m.groups())
            assert g == len(frames[-1])
            frames[-1].append((tuple(values[:4]), tuple(values[4:6]), values[6]))
            assert len(frames[-1]) <= expected
    return frames


def near(box, expected, slack=2):
    return all(abs(a - b) <= slack for a, b in zip(box, expected))


def test_print_globs_on_the_pattern():
    frames = parse_frames(run_example("print_globs.py", "--source", "pattern", "--frames", "5",
                                      "--size", "160x120", "--motion", "--tolerance", "20"))
    assert len(frames) == 5
    assert frames[0] == []  # with --motion the first frame is the background
    for globs in frames:
        for (x1, y1, x2, y2), (cx, cy), pixels in globs:
            assert 0 <= x1 <= x2 < 160 and 0 <= y1 <= y2 < 120
            assert (cx, cy) == ((x1 + x2) // 2, (y1 + y2) // 2) and pixels > 0


def test_print_globs_finds_the_square_of_a_video(square_video):
    frames = parse_frames(run_example("print_globs.py", "--source", square_video, "--frames", "8",
                                      "--size", "320x240", "--color", "255,255,255",
                                      "--tolerance", "100"))
    assert len(frames) == 8
    for globs in frames:
        assert len(globs) == 1, globs
        box, center, pixels = globs[0]
        assert near(box, SQUARE), box
        assert 150 < pixels < 400  # the square's outline and the ring inside it


def test_show_globs_draws_over_the_picture(square_video, tmp_path):
    out = str(tmp_path / "globs.png")
    run_example("show_globs.py", "--source", square_video, "--size", "320x240", "--frames", "5",
                "--write", out)
    picture = cv2.imread(out)
    assert picture.shape == (240, 320, 3)
    green, magenta, red = (0, 255, 0), (255, 0, 255), (0, 0, 255)
    x1, y1, x2, y2 = SQUARE

    def drawn(x, y):
        return tuple(int(c) for c in picture[y, x]) in (green, magenta)

    # The box (and the quadrilateral on it) runs along the square's outline.
    for column in (x1, x2):
        assert any(all(drawn(x, y) for y in range(y1 + 5, y2 - 5))
                   for x in range(column - 2, column + 3)), column
    cx, cy = (x1 + x2) // 2, (y1 + y2) // 2
    assert tuple(int(c) for c in picture[cy, cx]) == red
    assert picture[y1 + 15, x1 + 15].min() > 200  # the camera picture inside: white
    assert picture[10, 10].max() < 50             # and black around it


def test_show_globs_on_the_pattern(tmp_path):
    out = str(tmp_path / "pattern.png")
    run_example("show_globs.py", "--source", "pattern", "--size", "160x120", "--frames", "3",
                "--write", out)
    assert cv2.imread(out).shape == (120, 160, 3)
