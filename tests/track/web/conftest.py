"""Shared pieces of the web tests: a video of moving discs, vistel-track runs that say
where their page is, and polling with one generous deadline.

ctest sets VISTEL_TRACK (the program) and VISTEL_MAKE_DISCS (the clip maker)."""
import json
import os
import re
import signal
import struct
import subprocess
import tempfile
import time

import pytest

from wsclient import BINARY, CLOSE

TRACK = os.environ.get("VISTEL_TRACK", "vistel-track")
MAKE_DISCS = os.environ.get("VISTEL_MAKE_DISCS", "make_discs")
DEADLINE = 120.0  # seconds any one wait may take: generous for a loaded machine


def wait_for(condition, what, seen=lambda: None, seconds=DEADLINE):
    """Polls condition() until it returns something true, and returns that; fails naming
    what was awaited and what seen() says was last seen."""
    end = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            pytest.fail("waited %.0f s for %s; last seen: %r" % (seconds, what, seen()))
        time.sleep(0.02)


class Clip:
    """A video of three moving discs and where they are in each frame (make_discs.cpp)."""

    def __init__(self, path):
        self.path = path
        with open(path + ".json") as f:
            truth = json.load(f)
        self.width, self.height, self.fps = truth["width"], truth["height"], truth["fps"]
        self.discs = truth["frames"]  # per frame, [[x, y, r], ...]

    def frame_count(self):
        return len(self.discs)

    def box_of_path(self, disc, margin=4):
        """The box that holds disc number `disc` (from 0) in every frame: x0, y0, x1, y1."""
        spots = [f[disc] for f in self.discs if f]
        return (min(x - r for x, y, r in spots) - margin, min(y - r for x, y, r in spots) - margin,
                max(x + r for x, y, r in spots) + margin, max(y + r for x, y, r in spots) + margin)


@pytest.fixture(scope="session")
def folder():
    with tempfile.TemporaryDirectory(prefix="vistel-web-") as d:
        yield d


@pytest.fixture(scope="session")
def clip(folder):
    path = os.path.join(folder, "discs.avi")
    subprocess.run([MAKE_DISCS, path, "320", "240", "30", "150"], check=True)
    return Clip(path)


class Run:
    """vistel-track started with args; its page's port once it has said where the page is."""

    def __init__(self, args, folder, name="run"):
        self.err_path = os.path.join(folder, name + ".stderr")
        self.err = open(self.err_path, "w")
        self.process = subprocess.Popen([TRACK] + args, stdout=subprocess.DEVNULL,
                                        stderr=self.err, stdin=subprocess.DEVNULL)
        self.port = None
        self.token = None

    def messages(self):
        with open(self.err_path) as f:
            return f.read()

    def wait_for_page(self):
        def said():
            m = re.search(r"live page is at http://[^ ]*:(\d+)/(\?token=(\w+))?", self.messages())
            if self.process.poll() is not None and not m:
                pytest.fail("vistel-track ended (status %s): %s" % (self.process.returncode,
                                                                  self.messages()))
            return m
        m = wait_for(said, "the line that says where the page is", self.messages)
        self.port = int(m.group(1))
        self.token = m.group(3)
        return self

    def url(self, path="/"):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def stop(self):
        """Ends the run as Ctrl-C does; its exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
        try:
            self.process.wait(DEADLINE)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            pytest.fail("vistel-track did not end within %.0f s of Ctrl-C" % DEADLINE)
        self.err.close()
        return self.process.returncode

    def wait(self):
        """Waits for a run that ends by itself; its exit status."""
        try:
            self.process.wait(DEADLINE * 2)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            pytest.fail("vistel-track did not end within %.0f s: %s" % (DEADLINE * 2,
                                                                     self.messages()))
        self.err.close()
        return self.process.returncode


@pytest.fixture
def runs(folder):
    """start(args) runs vistel-track; every run still going is stopped at the end."""
    started = []

    def start(args, name=None):
        r = Run(args, folder, name or "run%d" % len(started))
        started.append(r)
        return r

    yield start
    for r in started:
        if r.process.poll() is None:
            r.process.kill()
            r.process.wait()


def records(path):
    """The JSON lines of a file, by frame number."""
    with open(path) as f:
        return {r["frame"]: r for r in map(json.loads, f)}


def tracks_of(record):
    """(id, x, y) of each glob of a JSON lines record, in output coordinates."""
    return sorted((g["id"], g["center"][0], g["center"][1]) for g in record["globs"])


def without_times(record):
    """A record as a comparable value: everything but its times."""
    r = dict(record)
    r.pop("capture_time", None)
    r.pop("write_time", None)
    return r


def live_run(runs, clip, folder, name, extra=()):
    """A run of the clip in a loop at its own pace, with the page on a free port."""
    out = os.path.join(folder, name + ".jsonl")
    run = runs(["--source", clip.path, "--loop", "--realtime", "--web", "127.0.0.1:0",
                "--jsonl", out] + list(extra), name).wait_for_page()
    return run, out


def frames_of(ws, count):
    """Reads a page's socket until `count` frames came, answering each; their JSON."""
    got = []
    while len(got) < count:
        op, payload = ws.recv()
        if op == BINARY:
            n = struct.unpack("!I", payload[:4])[0]
            meta = json.loads(payload[4:4 + n])
            got.append(meta)
            ws.send_text("ack %d" % meta["frame"])
    return got


def texts_until(ws, want):
    """Text messages of a page's socket (frames answered) until want(message) is true."""
    seen = []
    while True:
        op, payload = ws.recv()
        if op == BINARY:
            n = struct.unpack("!I", payload[:4])[0]
            ws.send_text("ack %d" % json.loads(payload[4:4 + n])["frame"])
            continue
        if op == CLOSE:
            pytest.fail("the server closed the socket; messages before: %r" % seen)
        m = json.loads(payload)
        seen.append(m)
        if want(m):
            return seen
