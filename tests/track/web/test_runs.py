"""vistel-track runs with what the page sets: --ignore FILE.png under every kind of
selection, a mask of another size refused; and ids that are never used twice when the page
changes the tracker's settings or the selection while the run goes on."""
import os
import struct
import subprocess
import zlib

from conftest import TRACK, frames_of, live_run, records, texts_until
from wsclient import WebSocket


def grey_png(path, w, h, white):
    """A grey PNG, white where white(x, y)."""
    rows = b"".join(b"\0" + bytes(255 if white(x, y) else 0 for x in range(w)) for y in range(h))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def inside(box, x, y):
    return box[0] <= x <= box[2] and box[1] <= y <= box[3]


def test_an_ignore_mask_leaves_out_what_is_under_it_for_every_selection(clip, folder):
    box = clip.box_of_path(0)
    mask = os.path.join(folder, "ignore.png")
    grey_png(mask, clip.width, clip.height, lambda x, y: inside(box, x + 0.5, y + 0.5))
    for selection in ([], ["--background", "knn"], ["--color", "230,230,230"], ["--motion"]):
        found = {}
        for masked in (False, True):
            out = os.path.join(folder, "ignore-%d.jsonl" % masked)
            subprocess.run([TRACK, "--source", clip.path, "--jsonl", out] + selection +
                           (["--ignore", mask] if masked else []), check=True,
                           stdin=subprocess.DEVNULL)
            found[masked] = [(g["center"][0] * clip.width, g["center"][1] * clip.height)
                             for r in records(out).values() for g in r["globs"]]
        assert any(inside(box, x, y) for x, y in found[False]), selection
        assert not any(inside(box, x, y) for x, y in found[True]), selection
        assert len(found[True]) > len(found[False]) / 3, "the other discs stay"

    grey_png(mask, 160, 120, lambda x, y: False)
    run = subprocess.run([TRACK, "--source", clip.path, "--ignore", mask], capture_output=True,
                         text=True, stdin=subprocess.DEVNULL)
    assert run.returncode == 2
    assert run.stderr == "vistel-track: --ignore: %s: the mask is 160x120, the picture 320x240\n" \
        % mask


def applied(page, command):
    """Sends a command; the first frame made with it."""
    page.send_text(command)
    reply = texts_until(page, lambda m: m["type"] == "applied" and m["command"] == command)[-1]
    return reply["frame"] + 1


def test_tracks_go_on_under_new_tracker_settings_and_ids_when_the_selection_changes(
        runs, clip, folder):
    run, out = live_run(runs, clip, folder, "ids-go-on")
    page = WebSocket(run.port, "/live")
    texts_until(page, lambda m: m["type"] == "state")
    # Changes of the kind of selection start the tracks afresh; the others keep them.
    starts = []
    for command, fresh in (("set --keep 4", False), ("set --motion", True),
                           ("set --background gauss", True), ("set --threshold 20", False),
                           ("set --min-hits 2", False), ("set --max-jump 60", False)):
        frames_of(page, 40)  # tracks of the settings before
        starts.append((applied(page, command), fresh))
    frames_of(page, 40)
    page.close()
    assert run.stop() == 0
    lines = records(out)
    last = max(lines)
    for (start, fresh), (end, _) in zip(starts, starts[1:] + [(last + 1, False)]):
        before = {g["id"] for n in lines if n < start for g in lines[n]["globs"]}
        after = {g["id"] for n in lines if start <= n < end for g in lines[n]["globs"]}
        assert after, "tracks after frame %d" % start
        if fresh:
            assert min(after) > max(before), "an id of before frame %d came again" % start
        else:
            assert after & before, "the tracks of before frame %d go on" % start
