#!/usr/bin/env python3
"""The forty lines a user could write instead of vistel-track, for comparison: OpenCV's
mixture-of-Gaussians background, an opening and a closing with a 5 x 5 ellipse, connected
components of area >= 60, optimal assignment on predicted centres gated at 40 px, tracks
kept 10 frames. Usage: baseline.py VIDEO OUT.csv; writes frame,id,x,y (pixels) per track
seen per frame and prints the seconds per frame of its loop (from the second frame)."""
import sys, time
import cv2
import numpy as np

def hungarian(cost):  # rows <= columns; the column of each row, by shortest augmenting paths
    n, m = cost.shape
    u, v, p, way = np.zeros(n + 1), np.zeros(m + 1), np.zeros(m + 1, int), np.zeros(m + 1, int)
    for i in range(1, n + 1):
        p[0], j0, minv, used = i, 0, np.full(m + 1, np.inf), np.zeros(m + 1, bool)
        while p[j0]:
            used[j0], i0 = True, p[j0]
            cur = cost[i0 - 1] - u[i0] - v[1:]
            free = ~used[1:]
            better = free & (cur < minv[1:])
            minv[1:][better], way[1:][better] = cur[better], j0
            j1 = 1 + int(np.argmin(np.where(free, minv[1:], np.inf)))
            delta = minv[j1]
            u[p[used]] += delta; v[used] -= delta; minv[~used] -= delta
            j0 = j1
        while j0:
            j1 = way[j0]; p[j0] = p[j1]; j0 = j1
    rows = np.full(n, -1)
    for j in range(1, m + 1):
        if p[j]: rows[p[j] - 1] = j - 1
    return rows

video, out = cv2.VideoCapture(sys.argv[1]), open(sys.argv[2], "w")
mog, kernel = cv2.createBackgroundSubtractorMOG2(), cv2.getStructuringElement(cv2.MORPH_ELLIPSE, (5, 5))
tracks, next_id, frame_no, start = [], 1, 0, None  # track: [id, x, y, vx, vy, missed]
while True:
    ok, frame = video.read()
    if not ok: break
    frame_no += 1
    if frame_no == 2: start = time.perf_counter()
    mask = np.where(mog.apply(frame) == 255, 255, 0).astype(np.uint8)
    mask = cv2.morphologyEx(cv2.morphologyEx(mask, cv2.MORPH_OPEN, kernel), cv2.MORPH_CLOSE, kernel)
    n, _, stats, centres = cv2.connectedComponentsWithStats(mask)
    dets = [centres[k] for k in range(1, n) if stats[k, cv2.CC_STAT_AREA] >= 60]
    pairs = []
    if tracks and dets:
        pred = np.array([[t[1] + t[3], t[2] + t[4]] for t in tracks])
        cost = np.linalg.norm(pred[:, None, :] - np.array(dets)[None, :, :], axis=2)
        cost = np.where(cost > 40, 1e6, cost)
        flip = len(tracks) > len(dets)
        cols = hungarian(cost.T if flip else cost)
        pairs = [(c, r) if flip else (r, c) for r, c in enumerate(cols) if c >= 0]
        pairs = [(t, d) for t, d in pairs if cost[t, d] <= 40]
    taken = {d for _, d in pairs}
    for t, d in pairs:
        tr, (x, y) = tracks[t], dets[d]
        tr[3], tr[4] = 0.5 * tr[3] + 0.5 * (x - tr[1]), 0.5 * tr[4] + 0.5 * (y - tr[2])
        tr[1], tr[2], tr[5] = x, y, -1
    for tr in tracks: tr[5] += 1
    tracks = [tr for tr in tracks if tr[5] <= 10]
    for d, (x, y) in enumerate(dets):
        if d not in taken: tracks.append([next_id, x, y, 0.0, 0.0, 0]); next_id += 1
    for tr in tracks:
        if tr[5] == 0: out.write("%d,%d,%.3f,%.3f\n" % (frame_no, tr[0], tr[1], tr[2]))
out.close()
print("%.6f" % ((time.perf_counter() - start) / max(1, frame_no - 1)))
