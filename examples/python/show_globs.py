#!/usr/bin/env python3
"""Shows the camera picture with the tracked globs in an OpenCV window.

Boxes are green, best-fit quadrilaterals magenta, centres red. The mask selects the pixels
near --color, or with --motion what moves (see print_globs.py). q or Escape quits.
With --write FILE it shows no window: it runs --frames frames and writes the last picture,
drawn over, to FILE (PNG or JPEG).

usage: PYTHONPATH=build/python python3 examples/python/show_globs.py
           [--source pattern|VIDEO|DEVICE] [--size 640x480] [--color 255,255,255]
           [--tolerance 60] [--motion] [--min-size 30] [--write FILE --frames 30]
"""
import argparse

import cv2
import numpy as np

import vistel

GREEN, MAGENTA, RED = (0, 255, 0), (255, 0, 255), (0, 0, 255)  # OpenCV's B, G, R


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--source", help="pattern, a video file, every-frame:VIDEO or a camera "
                   "device (else VISTEL_SOURCE)")
    p.add_argument("--size", default="640x480", help="engine size WxH")
    p.add_argument("--color", default="255,255,255", help="tracked colour R,G,B")
    p.add_argument("--tolerance", type=int, default=60, help="colour distance threshold")
    p.add_argument("--motion", action="store_true", help="track what moves, not a colour")
    p.add_argument("--min-size", type=int, default=30, help="smallest glob, in pixels")
    p.add_argument("--write", metavar="FILE", help="write one picture instead of a window")
    p.add_argument("--frames", type=int, default=30, help="frames to run before --write")
    return p.parse_args()


def draw(engine):
    """The camera picture as BGR, with boxes, quadrilaterals and centres drawn over it."""
    picture = cv2.cvtColor(engine.camera, cv2.COLOR_RGB2BGR)  # a copy: the view stays clean
    frame = engine.snapshot(quads=(5, 30))  # the frame's globs, read at once
    for x1, y1, x2, y2 in frame.boxes:
        cv2.rectangle(picture, (int(x1), int(y1)), (int(x2), int(y2)), GREEN, 1)
    cv2.polylines(picture, list(frame.quads), True, MAGENTA, 1)
    for cx, cy in frame.centers:
        cv2.circle(picture, (int(cx), int(cy)), 2, RED, -1)
    return picture


def main():
    args = parse_args()

    width, height = (int(v) for v in args.size.split("x"))
    red, green, blue = (int(v) for v in args.color.split(","))
    # With --motion the first frame becomes the background: what moves differs from it.
    background = "first" if args.motion else None
    with vistel.Engine(width, height, source=args.source, background=background) as engine:
        engine.min_density = args.min_size
        if args.motion:
            engine.adaptivity = 5.0
            engine.track_not_color(0, 0, 0, args.tolerance)
        else:
            engine.track_color(red, green, blue, args.tolerance)

        if args.write:
            for _ in range(args.frames):
                engine.wait_frame(5.0)  # sleeps until a new frame is ready
                engine.update()
            if not cv2.imwrite(args.write, draw(engine)):
                raise SystemExit("cannot write %s" % args.write)
            return
        while True:
            if engine.wait_frame(0.1):  # a new frame, or none yet: the window still redraws
                engine.update()
            cv2.imshow("vistel globs", draw(engine))
            if cv2.waitKey(1) & 0xFF in (ord("q"), 27):
                break
        cv2.destroyAllWindows()


if __name__ == "__main__":
    main()
