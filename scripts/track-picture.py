#!/usr/bin/env python3
"""Draws the tracks of a vistel-track JSON lines file as a PNG picture (with ImageMagick).

usage: scripts/track-picture.py TRACK.jsonl OUT.png [WIDTH HEIGHT]

Each id's centres become one line in a colour of its own, from a ring at its first centre
to its id at its last; every tenth frame its box is drawn faintly. Coordinates are the
file's output coordinates (0..1), drawn at WIDTH x HEIGHT pixels (default 640 x 480).
"""
import json
import subprocess
import sys
import tempfile

COLOURS = ["#ffb000", "#4cc9f0", "#f72585", "#80ed99", "#b5179e", "#ffd166", "#06d6a0", "#ef476f"]
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def main(argv):
    if len(argv) not in (3, 5):
        sys.stderr.write(__doc__)
        return 2
    width, height = (int(argv[3]), int(argv[4])) if len(argv) == 5 else (640, 480)
    paths, boxes, frames = {}, [], 0
    with open(argv[1], encoding="utf-8") as f:
        for line in f:
            frame = json.loads(line)
            frames += 1
            for g in frame["globs"]:
                x, y = g["center"]
                if x is None or y is None:
                    continue
                paths.setdefault(g["id"], []).append((x * width, y * height))
                if frame["frame"] % 10 == 0 and None not in g["box"]:
                    boxes.append((g["id"], [v * s for v, s in zip(g["box"], (width, height) * 2)]))

    colour = {i: COLOURS[n % len(COLOURS)] for n, i in enumerate(sorted(paths))}
    mvg = [f"viewbox 0 0 {width} {height}", f"fill '#14161c' rectangle 0,0 {width},{height}",
           f"font '{FONT}' font-size 13"]
    for i, (x0, y0, x1, y1) in boxes:
        mvg.append(f"stroke '{colour[i]}' stroke-opacity 0.3 stroke-width 1 fill none "
                   f"rectangle {x0:.1f},{y0:.1f} {x1:.1f},{y1:.1f}")
    for i, points in sorted(paths.items()):
        c = colour[i]
        (sx, sy), (ex, ey) = points[0], points[-1]
        if len(points) > 1:
            line = " ".join(f"{x:.1f},{y:.1f}" for x, y in points)
            mvg.append(f"stroke '{c}' stroke-opacity 1 stroke-width 2 fill none polyline {line}")
        mvg.append(f"stroke '{c}' stroke-width 2 fill none circle {sx:.1f},{sy:.1f} {sx + 5:.1f},{sy:.1f}")
        mvg.append(f"stroke none fill '{c}' circle {ex:.1f},{ey:.1f} {ex + 3:.1f},{ey:.1f}")
        mvg.append(f"stroke none fill '{c}' text {ex + 7:.1f},{ey - 7:.1f} 'id {i}'")
    ids = f"{len(paths)} id{'s' if len(paths) != 1 else ''}"
    mvg.append(f"stroke none fill '#8a8f98' text 10,{height - 10} '{frames} frames, {ids}'")
    with tempfile.NamedTemporaryFile("w", suffix=".mvg", encoding="utf-8") as f:
        f.write("\n".join(mvg) + "\n")
        f.flush()
        subprocess.run(["convert", "-size", f"{width}x{height}", f"mvg:{f.name}", argv[2]], check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
