#!/usr/bin/env python3
"""Takes the README's picture of vistel-track's live page: a generated video of moving discs
(tests/track/web/make_discs.cpp) tracked with --web, the surface's corners set and a part of the
picture ignored through the page's own commands, the page in headless Chromium.

usage: scripts/track-page-picture.py OUT.png [BUILD_DIR]

BUILD_DIR (default build/) must hold vistel-track and make_discs (cmake --build build).
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "track", "web"))
from browser import Browser  # noqa: E402
from wsclient import WebSocket  # noqa: E402


def wait_for(what, test, seconds=60):
    end = time.monotonic() + seconds
    while True:
        value = test()
        if value:
            return value
        if time.monotonic() > end:
            sys.exit("track-page-picture: waited %d s for %s" % (seconds, what))
        time.sleep(0.05)


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    build = argv[2] if len(argv) == 3 else os.path.join(ROOT, "build")
    track = os.path.join(build, "tools", "vistel-track", "vistel-track")
    make_discs = os.path.join(build, "tests", "track", "web", "make_discs")
    with tempfile.TemporaryDirectory(prefix="vistel-page-picture-") as folder:
        clip = os.path.join(folder, "discs.avi")
        subprocess.run([make_discs, clip, "640", "480", "30", "300"], check=True)
        err = open(os.path.join(folder, "stderr"), "w+")
        proc = subprocess.Popen([track, "--size", "640x480", "--source", clip, "--loop",
                                 "--realtime", "--web", "127.0.0.1:0", "--config",
                                 os.path.join(folder, "hall.conf"), "--jsonl", os.devnull],
                                stderr=err, stdin=subprocess.DEVNULL)

        def said():
            err.seek(0)
            return re.search(r"live page is at http://[^:]+:(\d+)/", err.read())
        port = int(wait_for("the page's address", said).group(1))
        # A surface seen at an angle, and the lower right corner ignored.
        page = WebSocket(port, "/live")
        page.send_text("set --corners 40,36,610,20,630,465,12,450")
        page.send_text("set --smooth 1,0.05")
        for y in range(330, 480, 30):
            for x in range(470, 640, 30):
                page.send_text("paint %d %d 32" % (x, y))
        browser = Browser(1280, 800)
        try:
            browser.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False})
            browser.driver.get("http://127.0.0.1:%d/" % port)
            wait_for("the page's frames", lambda: browser.page("drawn").__len__() > 90 and
                     len(browser.page("drawn.slice(-1)[0].tracks")) >= 2)
            browser.driver.save_screenshot(argv[1])
        finally:
            browser.quit()
            page.close()
            proc.send_signal(signal.SIGINT)
            proc.wait(60)
    print(argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
