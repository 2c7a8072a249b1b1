"""The module's arrays against the C++ results, array for array.

Each case is a script of engine calls. It runs here through vistel.Engine and in the
program python_reference through the C++ interface (VISTEL_REFERENCE names it), which
writes what the engine hands out as .npy files. Every update follows an injection, so both
engines see the same pictures and the camera source never matters.
"""
import os
import subprocess

import numpy as np
import pytest

import vistel
from conftest import random_picture

INJECT = {"rgb": "inject", "argb": "inject_argb", "bgra_bottom_up": "inject_bgra_bottom_up"}
PROPERTIES = {"adaptivity", "sensitivity", "find_globs", "min_density", "max_density"}


def run_here(script, folder):
    """Runs the script on vistel.Engine; returns its results and the script's text."""
    results, lines, engine = {}, [], None
    for k, (op, *args) in enumerate(script):
        args = tuple(args)
        if op == "start":
            engine = vistel.Engine(*args)
            lines.append("start %d %d" % args)
        elif op == "inject":
            layout, picture = args
            path = os.path.join(folder, "picture%d.raw" % k)
            picture.tofile(path)
            getattr(engine, INJECT[layout])(picture)
            lines.append("inject %s %d %d %s" % (layout, picture.shape[0], picture.shape[1], path))
        elif op == "images":
            for name in ("camera", "retina", "difference", "mask"):
                results[args[0] + "_" + name] = getattr(engine, name).copy()
            lines.append("images %s" % args[0])
        elif op == "globs":
            results[args[0] + "_boxes"] = engine.boxes
            results[args[0] + "_centers"] = engine.centers
            results[args[0] + "_pixels"] = engine.pixels
            lines.append("globs %s" % args[0])
        elif op == "edge_points":
            results[args[0] + "_edges"] = engine.edge_points(args[1])
            lines.append("edge_points %s %d" % args)
        elif op == "quads":
            results[args[0] + "_quads"] = engine.quads(args[1], args[2])
            lines.append("quads %s %r %r" % args)
        elif op == "average":
            results[args[0] + "_average"] = np.array(engine.average(*args[1:]), np.uint8)
            lines.append("average %s %d %d %d %d" % args)
        elif op in PROPERTIES:
            setattr(engine, op, args[0])
            lines.append("%s %s" % (op, int(args[0]) if isinstance(args[0], bool) else repr(args[0])))
        else:
            getattr(engine, op)(*args)
            lines.append(" ".join([op] + [str(a) for a in args]))
    engine.close()
    return results, "\n".join(lines) + "\n"


def run_reference(text, folder):
    """Runs the script through the C++ interface; returns its arrays by name."""
    script = os.path.join(folder, "script.txt")
    with open(script, "w") as f:
        f.write(text)
    out = os.path.join(folder, "cpp")
    os.mkdir(out)
    subprocess.run([os.environ["VISTEL_REFERENCE"], script, out], check=True, timeout=120)
    return {name[:-4]: np.load(os.path.join(out, name)) for name in os.listdir(out)}


def glob_of_records(markers):
    """The glob index of each glob pixel record: marker bit 1 opens the next glob."""
    return np.cumsum(markers & 1) - 1


def assert_same(py, cpp):
    """Every result of the Python run equals the C++ one, in the module's form."""
    assert sorted(py) == sorted(cpp)
    pixel_globs = {}  # of the last glob pixel list read: edge points follow theirs
    for name in py:
        here, there = py[name], cpp[name]
        kind = name.rsplit("_", 1)[1]
        if kind == "pixels":
            assert here.dtype.names == ("x", "y", "glob")
            assert np.array_equal(here["x"], there[:, 0]), name
            assert np.array_equal(here["y"], there[:, 1]), name
            assert np.array_equal(here["glob"], glob_of_records(there[:, 2])), name
            pixel_globs = {(x, y): g for x, y, g in zip(there[:, 0], there[:, 1],
                                                         glob_of_records(there[:, 2]))}
        elif kind == "edges":
            # C++ records are (marker, x, y); every point is a pixel of one glob.
            assert np.array_equal(here["x"], there[:, 1]), name
            assert np.array_equal(here["y"], there[:, 2]), name
            globs = [pixel_globs[(x, y)] for x, y in zip(there[:, 1], there[:, 2])]
            assert here["glob"].tolist() == globs, name
        elif kind == "quads":
            assert here.shape == (len(there), 4, 2), name
            assert np.array_equal(here.reshape(-1, 8), there), name
        else:
            assert here.dtype == there.dtype and here.shape == there.shape, name
            assert np.array_equal(here, there), name


def compare(script, tmp_path):
    py, text = run_here(script, str(tmp_path))
    cpp = run_reference(text, str(tmp_path))
    assert_same(py, cpp)
    return py


def shapes_picture(width, height):
    """White shapes on black: a 10 x 10 square, a 30 x 30 square with a 10 x 10 hole, a 3 x 3
    block, a 20 x 20 square, lone pixels, and a bar along the image's edge."""
    p = np.zeros((height, width, 3), np.uint8)
    p[5:15, 5:15] = 255
    p[5:35, 30:60] = 255
    p[15:25, 40:50] = 0
    p[2:5, 70:73] = 255
    p[40:60, 70:90] = 255
    p[20, 20] = p[50, 10] = p[52, 12] = 255
    p[height - 3:, 0:40] = 255
    return p


# Injection: every layout, sources smaller, larger, taller and lower than the engine.
INJECTION = [("start", 16, 12), ("adaptivity", 0.0)]
for tag, layout, (h, w, c) in [
        ("same", "rgb", (12, 16, 3)), ("small", "rgb", (5, 6, 3)), ("large", "rgb", (30, 20, 3)),
        ("empty", "rgb", (0, 0, 3)), ("argb", "argb", (12, 16, 4)), ("argb_small", "argb", (7, 9, 4)),
        ("bgra", "bgra_bottom_up", (12, 16, 4)), ("bgra_tall", "bgra_bottom_up", (15, 16, 4)),
        ("bgra_low", "bgra_bottom_up", (7, 20, 4)), ("bgra_narrow", "bgra_bottom_up", (12, 5, 4))]:
    INJECTION += [("inject", layout, random_picture(h, w, c, seed=len(INJECTION))), ("update",),
                  ("images", tag)]

# Retina and difference at rates 5, 0.5 (wrapping), 1 and 0, with averages of the result.
RETINA = [("start", 24, 16), ("adaptivity", 0.0), ("inject", "rgb", random_picture(16, 24, seed=1)),
          ("update",), ("adapt",)]
for k, rate in enumerate([5.0, 0.5, 1.0, 0.0, -3.0]):
    RETINA += [("adaptivity", rate), ("inject", "rgb", random_picture(16, 24, seed=10 + k)),
               ("update",), ("images", "rate%d" % k)]
RETINA += [("average", "all", 0, 0, 24, 16), ("average", "clamped", -5, -5, 40, 30),
           ("average", "part", 3, 2, 11, 9), ("average", "empty", 5, 5, 5, 9),
           ("average", "outside", 30, 0, 40, 16)]

# The colour test: near and away from a colour, integer and fractional thresholds.
near = random_picture(16, 24, seed=3) // 16  # small differences, so thresholds matter
MASK = [("start", 24, 16), ("adaptivity", 0.0), ("find_globs", False)]
for k, call in enumerate([("track_color", 0, 0, 0, 10), ("track_not_color", 0, 0, 0, 10),
                          ("sensitivity", 9.5), ("track_color", 3, 7, 1, 12),
                          ("track_color", 300, -1, 5, 20), ("track_not_color", 8, 8, 8, 15)]):
    MASK += [call, ("inject", "rgb", near), ("update",), ("images", "mask%d" % k)]

# Globs over a black background: difference = picture; white pixels are selected.
GLOBS = [("start", 96, 64), ("adaptivity", 0.0), ("track_not_color", 0, 0, 0, 10)]
for tag, limits in [("all", (0, 0)), ("ones", (1, 0)), ("default", (100, 0)), ("window", (10, 60))]:
    GLOBS += [("min_density", limits[0]), ("max_density", limits[1]),
              ("inject", "rgb", shapes_picture(96, 64)), ("update",), ("images", tag),
              ("globs", tag), ("edge_points", tag + "1", 1), ("edge_points", tag + "5", 5),
              ("edge_points", tag + "0", 0), ("quads", tag + "wide", 0.0, 12.0),
              ("quads", tag + "five", 5.0, 6.0), ("quads", tag + "none", 3.0, 3.0)]
noise = (random_picture(48, 64, 1, seed=4) > 128).astype(np.uint8).repeat(3, axis=2) * 255
GLOBS += [("min_density", 1), ("inject", "rgb", noise), ("update",), ("globs", "noise"),
          ("edge_points", "noise2", 2), ("quads", "noise", 0.0, 4.0),
          # Detection off: the mask follows the new picture, the globs stay.
          ("find_globs", False), ("inject", "rgb", shapes_picture(96, 64)), ("update",),
          ("images", "off"), ("globs", "off")]


@pytest.mark.parametrize("script", [INJECTION, RETINA, MASK, GLOBS],
                         ids=["injection", "retina", "mask", "globs"])
def test_module_arrays_equal_the_cpp_results(script, tmp_path):
    compare(script, tmp_path)


def test_known_globs_of_the_shapes(tmp_path):
    """A few results known in advance, so that a fault shared by both sides shows too."""
    py = compare([("start", 96, 64), ("adaptivity", 0.0), ("track_not_color", 0, 0, 0, 10),
                  ("min_density", 0), ("inject", "rgb", shapes_picture(96, 64)), ("update",),
                  ("globs", "g"), ("edge_points", "g1", 1), ("quads", "g", 0.0, 12.0)], tmp_path)
    boxes = py["g_boxes"].tolist()
    # The 3 x 3 block at columns 70-72, rows 2-4 starts the scan; the 10 x 10 square follows.
    assert boxes[0] == [70, 2, 72, 4] and boxes[1] == [5, 5, 14, 14]
    block = py["g_pixels"][py["g_pixels"]["glob"] == 0]
    assert [(p["x"] - 68, p["y"]) for p in block] == [
        (2, 2), (2, 3), (3, 2), (3, 3), (4, 2), (4, 3), (4, 4), (3, 4), (2, 4)]
    assert (py["g_pixels"]["glob"] == 1).sum() == 64
    # The square's best-fit quadrilateral is the square, largest angle first.
    assert py["g_quads"][1].tolist() == [[5, 14], [14, 14], [14, 5], [5, 5]]
    # The block's edge points: every boundary pixel but the last, in list order.
    edges = py["g1_edges"]
    assert [(p["x"] - 68, p["y"]) for p in edges[edges["glob"] == 0]] == [
        (2, 2), (2, 3), (3, 2), (4, 2), (4, 3), (4, 4), (3, 4)]
    # Lone pixels are globs of one pixel, each with its own index.
    lone = [g for g in range(len(boxes)) if boxes[g][0] == boxes[g][2] and boxes[g][1] == boxes[g][3]]
    assert sorted(boxes[g][:2] for g in lone) == [[10, 50], [12, 52], [20, 20]]
    for g in lone:
        assert (py["g_pixels"]["glob"] == g).sum() == 1
