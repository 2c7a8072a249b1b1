#!/usr/bin/env python3
"""Draws one frame of a video file as vistel-track's default pipeline sees it: the frame with
each track's box and id, the foreground mask as the background model gives it, and the mask
after cleaning (an opening and a closing), side by side, as a PNG.

usage: PYTHONPATH=build/python scripts/track-scene-picture.py VIDEO FRAME OUT.png

The pipeline runs on every frame up to FRAME (counted from 1), at the file's own size.
"""
import sys

import cv2
import numpy as np

import vistel

COLOURS = [(0, 176, 255), (240, 201, 76), (133, 37, 247), (153, 237, 128), (158, 23, 181),
           (102, 209, 255), (160, 214, 6), (111, 71, 239)]


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    video, last = cv2.VideoCapture(argv[1]), int(argv[2])
    pipeline, frame, n = None, None, 0
    while n < last:
        ok, bgr = video.read()
        if not ok:
            break
        n += 1
        frame = cv2.cvtColor(bgr, cv2.COLOR_BGR2RGB)
        if pipeline is None:
            pipeline = vistel.TrackPipeline(frame.shape[1], frame.shape[0])
        pipeline.process(frame, n / 30.0)
    if pipeline is None:
        sys.stderr.write("no frame in %s\n" % argv[1])
        return 1
    picture = cv2.cvtColor(frame, cv2.COLOR_RGB2BGR)
    for r in pipeline.records():
        if not (r["seen"] or r["occluded"]):
            continue
        colour = COLOURS[r["id"] % len(COLOURS)]
        x0, y0, x1, y1 = r["box"]
        cv2.rectangle(picture, (x0, y0), (x1, y1), colour, 1)
        cx, cy = (int(round(v)) for v in r["center"])
        cv2.circle(picture, (cx, cy), 2, colour, -1)
        cv2.putText(picture, str(r["id"]), (x0, max(10, y0 - 3)), cv2.FONT_HERSHEY_SIMPLEX, 0.4,
                    colour, 1, cv2.LINE_AA)
    masks = [cv2.cvtColor(m, cv2.COLOR_GRAY2BGR) for m in (pipeline.mask, pipeline.cleaned_mask)]
    gap = np.full((picture.shape[0], 4, 3), 255, np.uint8)
    row = np.hstack([picture, gap, masks[0], gap, masks[1]])
    return 0 if cv2.imwrite(argv[3], cv2.resize(row, None, fx=2, fy=2,
                                                interpolation=cv2.INTER_NEAREST)) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
