"""Waits and threads: close() on another thread and Ctrl-C end a wait_frame() in progress,
whatever its timeout, and one snapshot() holds the results of one frame while other threads
update the engine."""
import math
import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import vistel
from conftest import wait_for

NO_CAMERA = "/dev/vistel-no-such-camera"  # a source that never sends a frame


def thread_state(native_id, pid="self"):
    """The state letter of one thread (R running, S asleep, ...), "" once it has gone."""
    try:
        with open("/proc/%s/task/%d/stat" % (pid, native_id)) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except FileNotFoundError:
        return ""


def asleep_in(thread, function):
    """True while thread sleeps inside the call that function (a name) makes."""
    frame = sys._current_frames().get(thread.ident)
    return (frame is not None and frame.f_code.co_name == function
            and thread_state(thread.native_id) == "S")


@pytest.mark.parametrize("timeout", [math.inf, 1e9])
def test_close_on_another_thread_ends_a_wait_in_progress(monkeypatch, timeout):
    monkeypatch.setenv("VISTEL_SOURCE", NO_CAMERA)
    e = vistel.Engine(16, 12)
    outcome = []

    def waiting():
        try:
            outcome.append(e.wait_frame(timeout))
        except RuntimeError as failure:
            outcome.append(str(failure))

    # Daemon threads: a wait that never ends must not keep the test process alive.
    waiter = threading.Thread(target=waiting, daemon=True)
    waiter.start()
    wait_for(lambda: asleep_in(waiter, "waiting"), "the thread asleep in wait_frame()",
             lambda: thread_state(waiter.native_id))
    closer = threading.Thread(target=e.close, daemon=True)
    closer.start()
    wait_for(lambda: not waiter.is_alive() and not closer.is_alive(),
             "close() and the wait to end",
             lambda: "waiter %s, closer %s" % (waiter.is_alive(), closer.is_alive()))
    assert outcome == [False] and e.closed
    with pytest.raises(RuntimeError, match="closed"):
        e.wait_frame(0)  # a wait that starts after close() raises, as every call does


CHILD = """
import vistel
engine = vistel.Engine(16, 12)
print("waiting", flush=True)
try:
    engine.wait_frame(%s)
    print("returned", flush=True)
except KeyboardInterrupt:
    print("interrupted", flush=True)
engine.close()
"""


@pytest.mark.parametrize("timeout", ["float('inf')", "1e9"])
def test_ctrl_c_ends_a_wait_as_it_ends_time_sleep(timeout):
    child = subprocess.Popen([sys.executable, "-c", CHILD % timeout], text=True,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=dict(os.environ, VISTEL_SOURCE=NO_CAMERA))
    try:
        assert child.stdout.readline() == "waiting\n"
        # The main thread asleep: inside the wait, the only sleep after the line.
        wait_for(lambda: thread_state(child.pid, child.pid) in ("S", ""),
                 "the child asleep in wait_frame()", lambda: thread_state(child.pid, child.pid))
        child.send_signal(signal.SIGINT)
        wait_for(lambda: child.poll() is not None, "the child to end after SIGINT",
                 lambda: thread_state(child.pid, child.pid))
        out, err = child.communicate()
        assert (out, child.returncode) == ("interrupted\n", 0), err
    finally:
        if child.poll() is None:
            child.kill()
            child.communicate()


def test_other_calls_run_between_the_slices_of_a_wait(monkeypatch):
    """A long wait on one thread holds the engine only in short slices: reads on another
    thread go on meanwhile."""
    monkeypatch.setenv("VISTEL_SOURCE", NO_CAMERA)
    with vistel.Engine(16, 12) as e:
        waiter = threading.Thread(target=lambda: e.wait_frame(math.inf), daemon=True)
        waiter.start()
        wait_for(lambda: asleep_in(waiter, "<lambda>"), "the thread asleep in wait_frame()",
                 lambda: thread_state(waiter.native_id))
        reads = [0]

        def read():
            for _ in range(20):
                e.boxes, e.frame_number, e.camera
                reads[0] += 1

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        wait_for(lambda: not reader.is_alive(), "20 reads beside the wait", lambda: reads[0])
    waiter.join(60)
    assert not waiter.is_alive()


def squares_picture(n, width=64, height=48):
    """Frame n: n % 4 + 1 white squares of 6 x 6 on black, placed by n % 12."""
    picture = np.zeros((height, width, 3), np.uint8)
    for k in range(n % 4 + 1):
        x, y = 4 + 14 * k, 4 + 10 * ((n // 4 + k) % 3)
        picture[y:y + 6, x:x + 6] = 255
    return picture


def test_a_snapshot_holds_one_frame_while_other_threads_update(engines):
    e = engines(64, 48)
    e.min_density = 1
    e.track_color(255, 255, 255, 30)
    expected = {}
    for _ in range(12):  # the boxes of each picture, found with no other thread about
        e.inject(squares_picture(e.frame_number + 1))  # the frame number it will get
        e.update()
        expected[e.frame_number % 12] = e.boxes.tolist()
    stop, mismatches, checked = threading.Event(), [], [0]

    def update():
        while not stop.is_set():
            e.inject(squares_picture(e.frame_number + 1))
            e.update()

    def read():
        for _ in range(150):
            s = e.snapshot(edge_step=1, quads=(2, 4), images=True)
            boxes, n = s.boxes.tolist(), s.frame_number
            seen = (boxes, len(s.centers), len(s.quads), set(s.pixels["glob"].tolist()),
                    set(s.edge_points["glob"].tolist()), s.camera.tobytes())
            want = (expected[n % 12], len(boxes), len(boxes), set(range(len(boxes))),
                    set(range(len(boxes))), squares_picture(n).tobytes())
            if seen != want:
                mismatches.append((n, seen[:5], want[:5]))
            checked[0] += 1

    updater = threading.Thread(target=update)
    readers = [threading.Thread(target=read) for _ in range(2)]
    updater.start()
    for r in readers:
        r.start()
    for r in readers:
        r.join()
    stop.set()
    updater.join()
    assert mismatches == [] and checked[0] == 300


def test_engines_start_run_and_stop_on_threads_of_their_own():
    """Two engines are independent: each made, run on the pattern and closed on its own
    thread, all at once."""
    failures = []

    def run(k):
        try:
            for _ in range(3):
                with vistel.Engine(32 + 8 * k, 24, source="pattern") as e:
                    for _ in range(5):
                        e.wait_frame(20.0)
                        e.update()
                    picture = np.full((24, 32 + 8 * k, 3), k + 1, np.uint8)
                    e.inject(picture)
                    e.update()
                    if not (e.frame_number > 1 and np.array_equal(e.camera, picture)):
                        failures.append("engine %d: frame %d" % (k, e.frame_number))
        except Exception as failure:  # noqa: BLE001 - reported below
            failures.append("engine %d: %r" % (k, failure))

    threads = [threading.Thread(target=run, args=(k,)) for k in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []
