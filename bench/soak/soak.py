#!/usr/bin/env python3
"""Soak benchmark: the relief viewer for a long run, watched from outside.

  bench_soak [--frames N] [--dialogs N] [--fps N] [--relief PATH] [--benchmark_filter=REGEX]

Runs the real relief program (in an X server: DISPLAY, or a private Xvfb when it is unset),
drawing at most 60 frames a second (--fps), three times over: on the test pattern and on a
looping video file for N frames each (default 3000), and on the pattern while its settings
dialog is opened with "c" and closed with Escape N times (default 30). For each run it
reports the program's resident memory, open descriptors and threads (from /proc) and its
heap in use (malloc's count) after a warm-up (100 frames; in the dialog run also 10
openings) and at the end, each the smallest of five readings 10 frames apart. A preloaded
probe (frame_probe.so) counts the frames and the heap; nothing of the program changes. The
runs use a fresh settings folder, never the user's. Exits 1 when a figure grew by more
than its allowance (resident memory 4 MB, heap 512 KB, descriptors and threads none).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
WARMUP = 100  # frames before the first figures
DIALOG_WARMUP = 10  # dialogs opened and closed before the first figures of the dialog run
DEADLINE = 600  # seconds any one wait may take before the run is given up
RSS_ALLOWANCE_KB = 4096  # pages the allocator keeps after use come and go by a few MB
HEAP_ALLOWANCE_KB = 512


def sample(pid):
    with open("/proc/%d/status" % pid) as f:
        status = f.read()
    rss = int(re.search(r"^VmRSS:\s+(\d+)", status, re.M).group(1))
    threads = int(re.search(r"^Threads:\s+(\d+)", status, re.M).group(1))
    fds = len(os.listdir("/proc/%d/fd" % pid))
    return {"rss_kb": rss, "fds": fds, "threads": threads}


def wait_for(what, test, proc, deadline=DEADLINE):
    end = time.monotonic() + deadline
    while True:
        value = test()
        if value:
            return value
        if proc.poll() is not None:
            sys.exit("soak: the viewer ended (status %d) while waiting for %s" % (proc.returncode, what))
        if time.monotonic() > end:
            sys.exit("soak: waited %d s for %s" % (deadline, what))
        time.sleep(0.05)


def xdotool(*args):
    out = subprocess.run(["xdotool", *args], capture_output=True, text=True)
    return out.stdout.split() if out.returncode == 0 else []


class Viewer:
    def __init__(self, relief, probe, source, work, fps):
        self.program = relief
        self.frames_file = os.path.join(work, "frames")
        if os.path.exists(self.frames_file):
            os.unlink(self.frames_file)
        env = dict(os.environ, VISTEL_SOURCE=source, LD_PRELOAD=probe,
                   VISTEL_SOAK_FRAMES=self.frames_file)
        self.log = open(os.path.join(work, "viewer.log"), "w")
        self.proc = subprocess.Popen([relief, "--fps", str(fps)], env=env, stdout=self.log, stderr=subprocess.STDOUT)

    def probe(self):
        """Frames drawn and heap bytes in use, as the probe last wrote them."""
        try:
            with open(self.frames_file) as f:
                frames, heap = f.read().split()
                return int(frames), int(heap)
        except (OSError, ValueError):
            return 0, 0

    def frames(self):
        return self.probe()[0]

    def sample(self):
        """The smallest of five readings 10 frames apart: a buffer that comes and goes (a
        frame in flight, a thread finishing) is no growth, a leak raises every reading."""
        readings = []
        for _ in range(5):
            self.wait_frames(self.frames() + 10)
            figures = sample(self.proc.pid)
            figures["heap_kb"] = self.probe()[1] // 1024
            readings.append(figures)
        return {k: min(r[k] for r in readings) for k in readings[0]}

    def wait_frames(self, count):
        wait_for("frame %d" % count, lambda: self.frames() >= count, self.proc)

    def window(self):
        name = os.path.basename(self.program)
        return wait_for("the viewer's window",
                        lambda: (xdotool("search", "--onlyvisible", "--classname", "^%s$" % name) or [None])[0],
                        self.proc)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


def dialog_windows():
    return xdotool("search", "--onlyvisible", "--name", "^Camera settings$")


def run_frames(viewer, frames):
    viewer.wait_frames(WARMUP)
    start = viewer.sample()
    viewer.wait_frames(WARMUP + frames)
    return start, viewer.sample()


def run_dialogs(viewer, dialogs):
    viewer.wait_frames(WARMUP)
    window = viewer.window()
    start = None
    # The first openings are part of the warm-up: they start GTK and load the preview's
    # plugins and caches for good.
    for i in range(DIALOG_WARMUP + dialogs):
        if i == DIALOG_WARMUP:
            start = viewer.sample()
        if os.environ.get("VISTEL_SOAK_TRACE"):
            print("  dialog %d: %s" % (i, viewer.sample()), flush=True)
        xdotool("windowfocus", "--sync", window, "key", "c")
        dialog = wait_for("dialog %d on the screen" % (i + 1), lambda: dialog_windows(), viewer.proc)[0]
        xdotool("windowfocus", "--sync", dialog, "key", "Escape")
        wait_for("dialog %d closed" % (i + 1), lambda: not dialog_windows(), viewer.proc)
        shown = viewer.frames()
        viewer.wait_frames(shown + 20)
    return start, viewer.sample()


def make_video(path):
    # Three seconds of a moving ball, VP8 in WebM (plugins-good), so the loop comes round often.
    subprocess.run(["gst-launch-1.0", "-q", "videotestsrc", "num-buffers=90", "pattern=ball", "!",
                    "video/x-raw,width=320,height=240,framerate=30/1", "!", "vp8enc", "!",
                    "webmmux", "!", "filesink", "location=" + path], check=True)


def start_xvfb():
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x720x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = os.read(read, 16).decode().strip()
    os.close(read)
    if not number:
        sys.exit("soak: Xvfb did not start")
    os.environ["DISPLAY"] = ":" + number
    return xvfb


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--frames", type=int, default=3000)
    parser.add_argument("--dialogs", type=int, default=30)
    parser.add_argument("--fps", type=int, default=60, help="the viewer's frame cap (0: none)")
    parser.add_argument("--relief", default=os.path.join(HERE, "..", "..", "viewer", "relief"))
    parser.add_argument("--benchmark_filter", default=None)
    args = parser.parse_args()
    if args.benchmark_filter is not None and not re.search(args.benchmark_filter, "soak"):
        return 0

    probe = os.path.join(HERE, "frame_probe.so")
    work = tempfile.mkdtemp(prefix="vistel-soak.")
    os.environ["XDG_CONFIG_HOME"] = os.path.join(work, "config")
    os.makedirs(os.environ["XDG_CONFIG_HOME"])
    os.environ.pop("WAYLAND_DISPLAY", None)
    os.environ["GDK_BACKEND"] = "x11"
    xvfb = start_xvfb() if not os.environ.get("DISPLAY") else None
    video = os.path.join(work, "loop.webm")
    make_video(video)

    runs = [("pattern, %d frames" % args.frames, "pattern", lambda v: run_frames(v, args.frames)),
            ("looping video, %d frames" % args.frames, video, lambda v: run_frames(v, args.frames)),
            ("pattern, %d dialogs" % args.dialogs, "pattern", lambda v: run_dialogs(v, args.dialogs))]
    grew = False
    print("%-26s %21s %21s %9s %9s" % ("run", "resident KB", "heap in use KB", "fds", "threads"))
    try:
        for name, source, run in runs:
            viewer = Viewer(os.path.abspath(args.relief), probe, source, work, args.fps)
            try:
                start, end = run(viewer)
            finally:
                viewer.stop()
            print("%-26s %9d -> %-9d %9d -> %-9d %3d -> %-3d %3d -> %-3d" % (
                name, start["rss_kb"], end["rss_kb"], start["heap_kb"], end["heap_kb"],
                start["fds"], end["fds"], start["threads"], end["threads"]), flush=True)
            if (end["rss_kb"] - start["rss_kb"] > RSS_ALLOWANCE_KB
                    or end["heap_kb"] - start["heap_kb"] > HEAP_ALLOWANCE_KB
                    or end["fds"] > start["fds"] or end["threads"] > start["threads"]):
                grew = True
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)
    if grew:
        print("soak: a figure grew during a run", file=sys.stderr)
    return 1 if grew else 0


if __name__ == "__main__":
    sys.exit(main())
