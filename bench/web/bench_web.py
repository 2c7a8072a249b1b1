#!/usr/bin/env python3
"""Benchmark of vistel-track's live page: the tracker's frames per second with no page, one
page and ten pages open (headless Chromium), and the latency from capture to the page's
drawing, all in one run of this script.

  bench_web [--size WxH] [--seconds S] [--pages N,N,...] [--track-cores LIST]

  1. As fast as it goes: a 640 x 480 video of moving discs read frame by frame in a loop.
  2. At 30 frames per second: the same video at its own pace (--realtime), and the test
     pattern, a live source whose frames carry their capture time.

For each, vistel-track runs without --web, then with it and no page, one page and ten; the
pages are opened and have drawn frames before the measured window starts. The frame rate is
counted from the JSON lines' write times within the window (seconds on the monotonic clock,
which this script reads too); beside it, the CPU time per frame of the frame loop's thread
(from /proc), which a machine busy with other work changes less than the rate. The latency
is each page's own measure: the time its canvas was drawn, on the tracker's clock (from a
ping's round trip), less the frame's capture time (for a video file, the moment the frame
was handed on). With --track-cores (such as 0-3), vistel-track runs on those cores and
the browser on the others, so that the figures show the tracker's cost of serving the
pages rather than the browser's drawing taking the tracker's cores. Needs chromium and
chromedriver on PATH.
"""
import argparse
import json
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "track", "web"))
from browser import Browser  # noqa: E402

DEADLINE = 120


def wait_for(what, test):
    end = time.monotonic() + DEADLINE
    while True:
        value = test()
        if value:
            return value
        if time.monotonic() > end:
            sys.exit("bench_web: waited %d s for %s" % (DEADLINE, what))
        time.sleep(0.05)


def cpu_seconds(pid):
    """CPU time of a process's first thread (the frame loop), seconds."""
    with open("/proc/%d/task/%d/stat" % (pid, pid)) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cores(text):
    """The cores of a list such as 0-3,8."""
    found = set()
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        found.update(range(int(lo), int(hi or lo) + 1))
    return found


def measure(track, source_args, size, pages, seconds, browser, folder, name, track_cores):
    out = os.path.join(folder, name + ".jsonl")
    err = open(os.path.join(folder, name + ".stderr"), "w+")
    web = pages is not None
    pin = ["taskset", "-c", track_cores] if track_cores else []
    proc = subprocess.Popen(pin + [track, "--size", size, "--jsonl", out] +
                            (["--web", "127.0.0.1:0"] if web else []) + source_args,
                            stdout=subprocess.DEVNULL, stderr=err, stdin=subprocess.DEVNULL)
    pages = pages or 0

    def said():
        err.seek(0)
        text = err.read()
        return re.search(r"live page is at (http://\S+)", text) if web else \
            os.path.exists(out) and os.path.getsize(out) > 0
    url = wait_for("the run's start", said)
    url = url.group(1) if web else None
    driver = browser.driver
    handles = []
    for i in range(pages):
        if i:
            driver.switch_to.new_window("window")
        driver.get(url)
        handles.append(driver.current_window_handle)
    for h in handles:
        driver.switch_to.window(h)
        wait_for("a page's first frames", lambda: driver.execute_script(
            "return vistelPage.latencies.length") >= 5)
    if not pages:
        time.sleep(2)  # as long as the pages take to open, about
    start, cpu_start = time.monotonic(), cpu_seconds(proc.pid)
    time.sleep(seconds)  # the window measured (a benchmark, not a test)
    end, cpu_end = time.monotonic(), cpu_seconds(proc.pid)
    latencies = []
    for h in handles:
        driver.switch_to.window(h)
        latencies += driver.execute_script("return vistelPage.latencies.slice(-60)")
    proc.send_signal(signal.SIGINT)
    proc.wait(DEADLINE)
    for h in handles[1:]:
        driver.switch_to.window(h)
        driver.close()
    if handles:
        driver.switch_to.window(handles[0])
        driver.get("about:blank")
    times = []
    with open(out) as f:
        for line in f:
            t = json.loads(line)["write_time"]
            if start <= t <= end:
                times.append(t)
    fps = (len(times) - 1) / (times[-1] - times[0]) if len(times) > 1 else 0.0
    cpu_ms = 1000 * (cpu_end - cpu_start) / max(1, len(times))
    return fps, cpu_ms, latencies


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    parser.add_argument("--track", default=os.environ.get("VISTEL_TRACK", "vistel-track"))
    parser.add_argument("--make-discs", default=os.environ.get("VISTEL_MAKE_DISCS", "make_discs"))
    parser.add_argument("--size", default="640x480")
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--pages", default="0,1,10")
    parser.add_argument("--track-cores", default="")
    args = parser.parse_args()
    counts = [None] + [int(p) for p in args.pages.split(",")]
    w, h = args.size.split("x")
    with tempfile.TemporaryDirectory(prefix="vistel-bench-web-") as folder:
        clip = os.path.join(folder, "discs.avi")
        subprocess.run([args.make_discs, clip, w, h, "30", "300"], check=True)
        mine = os.sched_getaffinity(0)
        if args.track_cores:  # the browser, started now, keeps the other cores
            os.sched_setaffinity(0, mine - cores(args.track_cores))
        browser = Browser()
        os.sched_setaffinity(0, mine)
        try:
            rows = []
            for label, source in [
                    ("video file, as fast as it goes", ["--source", clip, "--loop"]),
                    ("video file at 30 fps (--realtime)", ["--source", clip, "--loop",
                                                           "--realtime"]),
                    ("test pattern, live at 30 fps", ["--source", "pattern"])]:
                for pages in counts:
                    fps, cpu_ms, latencies = measure(args.track, source, args.size, pages,
                                                     args.seconds, browser, folder, "run",
                                                     args.track_cores)
                    rows.append((label, pages, fps))
                    lat = ("median %.1f ms, 90th %.1f ms" % (
                        statistics.median(latencies),
                        sorted(latencies)[int(0.9 * (len(latencies) - 1))])
                        if latencies else "-")
                    print("%-34s %-10s %7.1f frames/s  %6.3f ms CPU/frame  latency %s" % (
                        label, "no --web" if pages is None else "%d pages" % pages, fps, cpu_ms,
                        lat), flush=True)
        finally:
            browser.quit()
    base = {label: fps for label, pages, fps in rows if pages is None}
    print()
    for label, pages, fps in rows:
        if pages is not None and base.get(label):
            print("%-34s %2d pages: %.1f %% of the frame rate without --web" %
                  (label, pages, 100 * fps / base[label]))


if __name__ == "__main__":
    main()
