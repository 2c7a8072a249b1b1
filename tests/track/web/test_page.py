"""vistel-track's live page in a real browser (headless Chromium through Selenium), on a
generated video of three moving discs played in a loop at its own pace: the ids drawn are
those of the JSON lines of the same frames, over the picture; a corner handle dragged moves
the /tracks feed's coordinates as the homography of the four corners says; a painted region
makes the disc inside it vanish from every output; a slider's change holds from the next
frames on; Save, then a new run with --config gives the outputs of the command line the
page shows."""
import json
import os
import shlex
import subprocess

import numpy as np
import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from browser import Browser
from conftest import TRACK, records, wait_for, without_times
from wsclient import TEXT, WebSocket, http_get


@pytest.fixture(scope="module")
def browser():
    b = Browser()
    yield b
    b.quit()


def open_page(browser, runs, clip, folder, name, extra=()):
    out = os.path.join(folder, name + ".jsonl")
    run = runs(["--source", clip.path, "--loop", "--realtime", "--web", "127.0.0.1:0",
                "--jsonl", out] + list(extra), name).wait_for_page()
    browser.driver.get(run.url())
    wait_for(lambda: browser.page("drawn.length") > 0, "the page's first frame",
             lambda: browser.driver.find_element(By.ID, "status").text)
    return run, out


def settled_frame(browser):
    """The first frame that has what the page asked for so far: the page asks for the state
    again on its socket, behind its earlier commands, and the state names the last frame
    made before them."""
    states = browser.page("states")
    browser.driver.execute_script("vistelPage.socket.send('hello')")
    wait_for(lambda: browser.page("states") > states, "the state after the page's commands")
    return browser.page("stateFrame") + 1


def drawn_after(browser, first, count):
    """Frames the page drew from frame `first` on, once it has drawn `count` of them."""
    def enough():
        got = [f for f in browser.page("drawn") if f["frame"] >= first]
        return got if len(got) >= count else None
    return wait_for(enough, "%d frames drawn from frame %d on" % (count, first),
                    lambda: browser.page("drawn.slice(-1)"))


def feed_records(port, first, count):
    """Records of the /tracks feed from frame `first` on, `count` of them, by frame."""
    feed = WebSocket(port, "/tracks")
    got = {}
    try:
        while len(got) < count:
            op, payload = feed.recv()
            if op != TEXT:
                continue
            r = json.loads(payload)
            if r["frame"] >= first:
                got[r["frame"]] = r
    finally:
        feed.close()
    return got


def inside(box, x, y):
    return box[0] <= x <= box[2] and box[1] <= y <= box[3]


def homography(corners):
    """The 3 x 3 map taking the four corners (picture pixels) to (0,0), (1,0), (1,1), (0,1)."""
    a, b = [], []
    for (x, y), (u, v) in zip(np.reshape(corners, (4, 2)), [(0, 0), (1, 0), (1, 1), (0, 1)]):
        a.append([x, y, 1, 0, 0, 0, -u * x, -u * y])
        b.append(u)
        a.append([0, 0, 0, x, y, 1, -v * x, -v * y])
        b.append(v)
    h = np.linalg.solve(np.array(a, float), np.array(b, float))
    return np.append(h, 1).reshape(3, 3)


def mapped(h, x, y):
    p = h @ [x, y, 1]
    return p[0] / p[2], p[1] / p[2]


def paint(browser, box):
    """Paints the box (picture pixels) with strokes of a brush of radius 30."""
    driver = browser.driver
    driver.find_element(By.CSS_SELECTOR, "input[name=tool][value=paint]").click()
    brush = driver.find_element(By.ID, "brush")
    for _ in range(18):  # from 12 to 30 pixels
        brush.send_keys(Keys.ARROW_RIGHT)
    x0, y0, x1, y1 = box
    y = y0 + 10
    while y < y1 + 10:
        browser.drag([(x0 + 10, y), ((x0 + x1) / 2, y), (x1 - 10, y)])
        y += 25


def test_ids_drawn_are_those_of_the_json_lines_over_the_picture(browser, runs, clip, folder):
    run, out = open_page(browser, runs, clip, folder, "ids")
    wait_for(lambda: sum(len(f["tracks"]) == 3 for f in browser.page("drawn")) >= 60,
             "60 frames drawn with the three discs", lambda: browser.page("drawn.slice(-1)"))
    drawn = browser.page("drawn")
    shown = browser.driver.find_element(By.ID, "tracks").text
    # The picture under the tracks: a disc is bright, the floor its own grey. The disc is
    # looked at on a ring halfway to its rim (radius 12), where its trail, a line through the
    # centre, can cover two of the eight places at most.
    pixels = browser.driver.execute_script("""
        const c = document.getElementById('view'), g = c.getContext('2d');
        const s = c.width / vistelPage.width, t = vistelPage.lastMeta.tracks[0];
        const at = (x, y) => Array.from(g.getImageData(Math.round(x * s), Math.round(y * s), 1, 1).data);
        const ring = [];
        for (let k = 0; k < 8; ++k)
            ring.push(at(t.x + 6 * Math.cos(k * Math.PI / 4), t.y + 6 * Math.sin(k * Math.PI / 4)));
        return [ring, at(160, 130)];""")
    assert run.stop() == 0
    lines = records(out)
    for f in drawn:
        assert sorted(t[0] for t in f["tracks"]) == \
            sorted(g["id"] for g in lines[f["frame"]]["globs"]), "frame %d" % f["frame"]
    number, ids = shown.split(": ids ")
    assert sorted(map(int, ids.split(", "))) == \
        sorted(g["id"] for g in lines[int(number.split()[1])]["globs"])
    ring, floor = pixels
    assert sum(min(p[:3]) > 180 for p in ring) >= 6, ring
    assert all(abs(v - 70) < 12 for v in floor[:3]), floor


def test_a_dragged_corner_moves_the_feed_as_the_homography_says(browser, runs, clip, folder):
    run, out = open_page(browser, runs, clip, folder, "corners")
    # The top-left handle, at the picture's corner, to (48, 36); the bottom-right inwards.
    browser.drag([(1, 1), (20, 16), (48, 36)])
    browser.drag([(319, 239), (300, 228), (290, 220)])
    first = settled_frame(browser)
    corners = browser.page("state.corners")
    assert corners is not None
    assert abs(corners[0] - 48) < 1.5 and abs(corners[1] - 36) < 1.5, corners
    assert abs(corners[4] - 290) < 1.5 and abs(corners[5] - 220) < 1.5, corners
    feed = feed_records(run.port, first, 30)
    drawn = drawn_after(browser, first, 30)
    assert run.stop() == 0
    h = homography(corners)
    compared = 0
    lines = records(out)
    for f in drawn:
        for source in (feed.get(f["frame"]), lines[f["frame"]]):
            if source is None:
                continue
            centres = {g["id"]: g["center"] for g in source["globs"]}
            for track_id, x, y in f["tracks"]:
                want = mapped(h, x, y)
                assert centres[track_id] == pytest.approx(want, abs=1e-4), (f["frame"], track_id)
                compared += 1
    assert compared > 60
    # ... which is not the picture's own normalisation.
    track_id, x, y = drawn[-1]["tracks"][0]
    assert abs(mapped(h, x, y)[0] - x / 320) > 0.01


def test_a_painted_region_makes_the_disc_inside_vanish_from_every_output(
        browser, runs, clip, folder):
    run, out = open_page(browser, runs, clip, folder, "paint")
    box = clip.box_of_path(0)  # all of disc 1's circle
    wait_for(lambda: any(inside(box, x, y) for f in browser.page("drawn") for _, x, y in
                         f["tracks"]), "disc 1 tracked before the painting")
    paint(browser, box)
    first = settled_frame(browser)
    drawn = drawn_after(browser, first, 45)
    feed = feed_records(run.port, first, 45)
    status, _, png, _ = http_get(run.port, "/ignore.png")
    assert run.stop() == 0
    assert status == 200 and png[:8] == b"\x89PNG\r\n\x1a\n"
    lines = records(out)
    w, h = clip.width, clip.height
    for f in drawn:
        assert not any(inside(box, x, y) for _, x, y in f["tracks"]), "page, frame %d" % f["frame"]
        assert len(f["tracks"]) <= 2
    for n in set(f["frame"] for f in drawn) | set(feed):
        for source in (feed.get(n), lines.get(n)):
            for g in (source or {"globs": []})["globs"]:
                cx, cy = g["center"]
                assert not inside(box, cx * w, cy * h), "frame %d: %r" % (n, g)
    assert sum(len(f["tracks"]) == 2 for f in drawn) > 20, "the other two discs stay"


def test_a_slider_change_holds_from_the_next_frames(browser, runs, clip, folder):
    run, out = open_page(browser, runs, clip, folder, "slider")
    wait_for(lambda: any(len(f["tracks"]) == 3 for f in browser.page("drawn")), "three tracks")
    slider = browser.driver.find_element(By.ID, "set-min-area")
    slider.send_keys(Keys.END)  # 5000 pixels: every disc is smaller
    first = settled_frame(browser)
    assert browser.page("state.settings['min-area']") == 5000
    hidden = drawn_after(browser, first, 30)
    slider.send_keys(Keys.HOME)
    again = settled_frame(browser)
    back = wait_for(lambda: [f for f in browser.page("drawn") if f["frame"] >= again and
                             len(f["tracks"]) == 3], "the three tracks back")
    assert run.stop() == 0
    lines = records(out)
    for f in hidden:
        assert f["tracks"] == [] and lines[f["frame"]]["globs"] == [], f["frame"]
    assert back and all(len(lines[f["frame"]]["globs"]) == 3 for f in back)
    # The other way round too: nothing is hidden on the frames before the first change.
    assert any(len(lines[n]["globs"]) == 3 for n in lines if n < first)


def test_save_then_a_run_with_the_file_gives_the_outputs_of_the_command_shown(
        browser, runs, clip, folder):
    saved = os.path.join(folder, "saved")
    os.mkdir(saved)
    config = os.path.join(saved, "hall.conf")
    run, out = open_page(browser, runs, clip, folder, "save", ["--config", config])
    driver = browser.driver
    for name, key, times in (("threshold", Keys.ARROW_RIGHT, 6), ("keep", Keys.ARROW_LEFT, 3),
                             ("min-area", Keys.ARROW_RIGHT, 4)):
        for _ in range(times):
            driver.find_element(By.ID, "set-" + name).send_keys(key)
    browser.drag([(1, 1), (30, 24)])
    paint(browser, clip.box_of_path(0))
    settled_frame(browser)
    driver.find_element(By.ID, "save").click()
    wait_for(lambda: driver.find_element(By.ID, "message").text.startswith("saved to"),
             "the page to say it saved", lambda: driver.find_element(By.ID, "message").text)
    shown = driver.find_element(By.ID, "command").text
    settings = browser.page("state.settings")
    assert run.stop() == 0
    assert sorted(os.listdir(saved)) == ["hall-ignore.png", "hall.conf"], "no temporary left"
    with open(os.path.join(saved, "hall-ignore.png"), "rb") as f:
        png = f.read()
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    assert (int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")) == (320, 240)
    with open(config) as f:
        text = f.read()
    assert "--threshold 19\n" in text and "--keep 7\n" in text and "--min-area 100\n" in text
    assert settings["threshold"] == 19 and settings["keep"] == 7
    assert "--ignore hall-ignore.png\n" in text and "--corners " in text

    # The file, and the command line shown: the same outputs, frame by frame.
    from_file = os.path.join(folder, "from-file.jsonl")
    subprocess.run([TRACK, "--config", config, "--source", clip.path, "--jsonl", from_file],
                   check=True, stdin=subprocess.DEVNULL)
    words = shlex.split(shown)
    assert words[0] == "vistel-track"
    args, skip = [], 0
    for i, word in enumerate(words[1:]):
        if skip:
            skip -= 1
        elif word in ("--source", "--web", "--jsonl"):
            skip = 1
        elif word not in ("--loop", "--realtime"):
            args.append(word)
    from_line = os.path.join(folder, "from-line.jsonl")
    subprocess.run([TRACK] + args + ["--source", clip.path, "--jsonl", from_line], check=True,
                   stdin=subprocess.DEVNULL)
    plain = os.path.join(folder, "plain.jsonl")
    subprocess.run([TRACK, "--source", clip.path, "--jsonl", plain], check=True,
                   stdin=subprocess.DEVNULL)
    a, b, c = records(from_file), records(from_line), records(plain)
    assert len(a) == clip.frame_count()
    assert [without_times(a[n]) for n in sorted(a)] == [without_times(b[n]) for n in sorted(b)]
    assert max(len(r["globs"]) for r in a.values()) == 2, "disc 1 is ignored"
    assert max(len(r["globs"]) for r in c.values()) == 3
