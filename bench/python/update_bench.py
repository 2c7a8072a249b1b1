#!/usr/bin/env python3
"""One frame from Python against the same frame in C++, measured in the same run.

A frame is update() followed by reading the camera image and the boxes: in Python
`engine.update(); engine.camera; engine.boxes` (a new view and a new array), in C++
update(), cameraImage() and the box records (CppLoop of vistel_bench). Both engines run the
test pattern at rate 5, with glob detection off (update at its cheapest, so the Python
overhead weighs most) and on (the default tracking). Blocks of frames alternate between
the two, so that both see the same machine; each figure is a median over the blocks, and
the ratio is the median of the per-block ratios.

usage: bench_python [--benchmark_min_time=SECONDS] [--benchmark_filter=REGEX]
  (the two options of the other benchmark programs; the filter matches "BM_PythonUpdate")
"""
import os
import re
import statistics
import sys
import time

os.environ.setdefault("VISTEL_SOURCE", "pattern")
import vistel  # noqa: E402
from vistel_bench import CppLoop  # noqa: E402

SIZES = [(160, 120), (640, 480), (1280, 720)]


def python_block(engine, frames):
    t0 = time.perf_counter()
    for _ in range(frames):
        engine.update()
        engine.camera
        engine.boxes
    return time.perf_counter() - t0


def measure(width, height, globs, seconds):
    with vistel.Engine(width, height) as engine:
        engine.adaptivity = 5.0
        engine.find_globs = globs
        cpp = CppLoop(width, height, globs)
        # Blocks of about 20 ms each, after one warm-up block on both sides.
        once = max(cpp.run(20), python_block(engine, 20)) / 20
        frames = max(1, int(0.02 / once))
        blocks = max(3, int(seconds / (2 * frames * once)))
        cpp.run(frames)
        python_block(engine, frames)
        py_times, cpp_times, ratios = [], [], []
        for _ in range(blocks):
            p = python_block(engine, frames)
            c = cpp.run(frames)
            py_times.append(p / frames)
            cpp_times.append(c / frames)
            ratios.append(p / c)
        del cpp
    return statistics.median(py_times), statistics.median(cpp_times), statistics.median(ratios)


def main():
    seconds, pattern = 2.0, None
    for arg in sys.argv[1:]:
        if arg.startswith("--benchmark_min_time="):
            seconds = float(arg.split("=", 1)[1].rstrip("s"))
        elif arg.startswith("--benchmark_filter="):
            pattern = arg.split("=", 1)[1]
        else:
            sys.exit(__doc__)
    if pattern and not re.search(pattern, "BM_PythonUpdate"):
        return
    print("%-11s %-6s %12s %12s %8s" % ("size", "globs", "Python us", "C++ us", "ratio"))
    for width, height in SIZES:
        for globs in (False, True):
            py, cpp, ratio = measure(width, height, globs, seconds)
            print("%-11s %-6s %12.1f %12.1f %8.3f" % ("%dx%d" % (width, height),
                  "on" if globs else "off", py * 1e6, cpp * 1e6, ratio))


if __name__ == "__main__":
    main()
