#!/usr/bin/env python3
"""Prints the globs that the engine tracks, frame by frame.

By default the mask selects the pixels near a colour (--color, --tolerance): the background
stays black, so the difference image is the camera picture itself. With --motion it selects
what moves instead: the background follows the picture and pixels that differ from it by
--tolerance or more are selected. A video file plays in real time; every-frame:VIDEO gives
each of its frames once, in order, and ends with the file.

usage: PYTHONPATH=build/python python3 examples/python/print_globs.py
           [--source pattern|VIDEO|DEVICE] [--size 320x240] [--frames 30]
           [--color 255,255,255] [--tolerance 60] [--motion] [--min-size 30]
"""
import argparse

import numpy as np

import vistel


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--source", help="pattern, a video file, every-frame:VIDEO or a camera "
                   "device (else VISTEL_SOURCE)")
    p.add_argument("--size", default="320x240", help="engine size WxH")
    p.add_argument("--frames", type=int, default=30, help="frames to run")
    p.add_argument("--color", default="255,255,255", help="tracked colour R,G,B")
    p.add_argument("--tolerance", type=int, default=60, help="colour distance threshold")
    p.add_argument("--motion", action="store_true", help="track what moves, not a colour")
    p.add_argument("--min-size", type=int, default=30, help="smallest glob, in pixels")
    return p.parse_args()


def main():
    args = parse_args()

    width, height = (int(v) for v in args.size.split("x"))
    red, green, blue = (int(v) for v in args.color.split(","))
    # With --motion the first frame becomes the background: what moves differs from it.
    background = "first" if args.motion else None
    with vistel.Engine(width, height, source=args.source, background=background) as engine:
        if engine.start_status != 0:
            print("no frames from the source (status %d)" % engine.start_status)
        engine.min_density = args.min_size
        if args.motion:
            engine.adaptivity = 5.0
            engine.track_not_color(0, 0, 0, args.tolerance)
        else:
            engine.track_color(red, green, blue, args.tolerance)

        frame = 0
        # Each frame once: wait_frame sleeps until a new one is ready (False after 5 s
        # without one, or at the end of an every-frame: video file).
        while frame < args.frames and engine.wait_frame(5.0):
            engine.update()
            frame += 1
            boxes, centers = engine.boxes, engine.centers
            sizes = np.bincount(engine.pixels["glob"], minlength=len(boxes))
            print("frame %d: %d globs" % (frame, len(boxes)))
            for g, ((x1, y1, x2, y2), (cx, cy)) in enumerate(zip(boxes, centers)):
                print("  glob %d: box (%d, %d)-(%d, %d) center (%d, %d) %d pixels"
                      % (g, x1, y1, x2, y2, cx, cy, sizes[g]))


if __name__ == "__main__":
    main()
