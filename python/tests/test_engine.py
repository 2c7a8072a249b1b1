"""vistel.Engine as a Python caller meets it: start values, views without copies, memory
that stays valid after close(), errors for closed engines and bad arrays, several engines,
threads and the GIL."""
import ast
import gc
import os
import pydoc
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import vistel
from conftest import random_picture, wait_for

IMAGES = ("camera", "retina", "difference", "mask")


def test_a_new_engine(engines, monkeypatch):
    # The still pattern: the live one can show a black first frame on a busy machine, when
    # its parts come too late to be mixed.
    monkeypatch.setenv("VISTEL_SOURCE", "pattern:still")
    e = engines(160, 120)
    assert (e.width, e.height, e.version, e.start_status) == (160, 120, "BETA 2.0", 0)
    assert (e.adaptivity, e.sensitivity, e.find_globs, e.min_density, e.max_density) == (
        0.0, 10.0, True, 100, 0)
    for name in IMAGES:
        image = getattr(e, name)
        assert image.dtype == np.uint8 and image.flags.c_contiguous
        assert image.shape == ((120, 160) if name == "mask" else (120, 160, 3))
    assert e.boxes.shape == (0, 4) and e.boxes.dtype == np.int32
    assert e.centers.shape == (0, 2) and e.quads(0, 12).shape == (0, 4, 2)
    for points in (e.pixels, e.edge_points(1)):
        assert points.shape == (0,) and points.dtype.names == ("x", "y", "glob")
        assert all(points.dtype[f] == np.int32 for f in points.dtype.names)
    assert repr(e) == "<vistel.Engine 160x120>"
    e.update()  # the pattern's picture
    assert e.camera.any()


@pytest.mark.parametrize("cls, special", [
    (vistel.Engine, {"__init__", "__enter__", "__exit__"}), (vistel.Snapshot, set())])
def test_every_public_name_has_a_docstring_and_a_stub(cls, special):
    with open(os.path.join(os.path.dirname(vistel.__file__), "vistel.pyi")) as f:
        stub = ast.parse(f.read())
    node = next(n for n in stub.body if isinstance(n, ast.ClassDef) and n.name == cls.__name__)
    stubbed = {n.name for n in node.body if isinstance(n, ast.FunctionDef)}
    stubbed |= {n.target.id for n in node.body if isinstance(n, ast.AnnAssign)}
    public = {n for n in dir(cls) if not n.startswith("_")}
    assert stubbed == public | special
    for name in public | special:
        assert getattr(cls, name).__doc__.strip(), name
    assert vistel.__doc__.strip() and cls.__doc__.strip()
    text = pydoc.render_doc(vistel.Engine, renderer=pydoc.plaintext)
    assert "update(self: vistel.Engine) -> None" in text and "Runs one frame" in text


@pytest.mark.parametrize("name, value, expected", [
    ("adaptivity", 5, 5.0), ("adaptivity", -0.5, -0.5), ("sensitivity", 9.5, 9.5),
    ("find_globs", False, False), ("find_globs", True, True), ("min_density", 7, 7),
    ("max_density", 300, 300)])
def test_tuning_properties_read_back(engines, name, value, expected):
    e = engines()
    setattr(e, name, value)
    assert getattr(e, name) == expected


def test_track_color_sets_the_threshold(engines):
    e = engines()
    e.sensitivity = 3.5
    e.track_color(1, 2, 3, 25)
    assert e.sensitivity == 25.0
    e.track_not_color(1, 2, 3, 7)
    assert e.sensitivity == 7.0


def test_images_are_views_of_the_engines_own_buffers(engines):
    e = engines(16, 12)
    addresses = e._buffers()
    views = {name: getattr(e, name) for name in IMAGES}
    for name, view in views.items():
        assert view.__array_interface__["data"][0] == addresses[name], name
        assert not view.flags.writeable and not view.flags.owndata
    with pytest.raises(ValueError):
        views["camera"][0, 0, 0] = 1
    with pytest.raises(ValueError):
        views["mask"].flags.writeable = True
    # One view read once follows every update.
    e.track_color(0, 0, 0, 1)
    for seed in range(3):
        picture = random_picture(12, 16, seed=seed)
        e.inject(picture)
        e.update()
        assert np.array_equal(views["camera"], picture)
        assert np.array_equal(views["difference"], picture)  # the retina stays black
        assert np.array_equal(views["mask"], np.where(picture.sum(axis=2) == 0, 255, 0))


def test_arrays_outlive_close_and_the_engine():
    e = vistel.Engine(16, 12)
    e.adaptivity = 2.0
    e.min_density = 0
    e.track_not_color(0, 0, 0, 10)
    picture = np.zeros((12, 16, 3), np.uint8)
    picture[3:9, 4:12] = (200, 100, 50)
    e.inject(picture)
    e.update()
    views = {name: getattr(e, name) for name in IMAGES}
    rows = views["camera"][3:6]  # a view of a view
    kept = {name: view.copy() for name, view in views.items()}
    boxes, pixels = e.boxes, e.pixels
    e.close()
    assert e.closed and repr(e) == "<vistel.Engine 16x12, closed>"
    del e
    gc.collect()
    # Fresh allocations of the same size would land in freed buffers.
    junk = [np.full(16 * 12 * 3, 7, np.uint8) for _ in range(200)]
    for name, view in views.items():
        assert np.array_equal(view, kept[name]), name
    assert kept["camera"][4, 5].tolist() == [200, 100, 50]
    assert kept["retina"][4, 5].tolist() == [100, 50, 25]
    assert boxes.tolist() == [[4, 3, 11, 8]] and len(pixels) == 24 + 16  # outline, next ring
    del views, junk
    gc.collect()
    assert np.array_equal(rows, kept["camera"][3:6])
    # Read once more by the engine's own (instrumented, in the sanitizer build) code.
    with vistel.Engine(16, 3) as other:
        other.inject(rows)
        other.update()
        assert np.array_equal(other.camera, kept["camera"][3:6])


def test_a_snapshot_holds_what_the_separate_reads_give(engines):
    e = engines(64, 48)
    e.min_density = 1
    e.track_not_color(0, 0, 0, 200)
    picture = random_picture(48, 64, seed=5)
    e.inject(picture)
    e.update()
    plain = e.snapshot()
    assert [plain.edge_points, plain.quads, plain.camera, plain.retina, plain.difference,
            plain.mask] == [None] * 6
    full = e.snapshot(edge_step=3, quads=(1, 4), images=True)
    assert repr(full) == "<vistel.Snapshot frame 1, %d globs>" % len(e.boxes) and len(e.boxes)
    for s in (plain, full):
        assert (s.frame_number, s.frame_time, s.frame_is_new) == (
            e.frame_number, e.frame_time, e.frame_is_new)
        for name in ("boxes", "centers", "pixels"):
            assert np.array_equal(getattr(s, name), getattr(e, name)), name
    assert np.array_equal(full.edge_points, e.edge_points(3))
    assert np.array_equal(full.quads, e.quads(1, 4))
    kept = {name: getattr(e, name).copy() for name in IMAGES}
    for name in IMAGES:  # copies of their own: the next frame leaves them as they were
        assert np.array_equal(getattr(full, name), kept[name]), name
        assert getattr(full, name).flags.owndata and getattr(full, name).dtype == np.uint8
    e.inject(random_picture(48, 64, seed=6))
    e.update()
    assert np.array_equal(full.camera, picture) and not np.array_equal(e.camera, picture)
    assert all(np.array_equal(getattr(full, name), kept[name]) for name in IMAGES)


CALLS = {
    "update": lambda e: e.update(),
    "adapt": lambda e: e.adapt(),
    "settings": lambda e: e.settings(),
    "track_color": lambda e: e.track_color(1, 2, 3, 4),
    "track_not_color": lambda e: e.track_not_color(1, 2, 3, 4),
    "inject": lambda e: e.inject(np.zeros((2, 2, 3), np.uint8)),
    "inject_argb": lambda e: e.inject_argb(np.zeros((2, 2, 4), np.uint8)),
    "inject_bgra_bottom_up": lambda e: e.inject_bgra_bottom_up(np.zeros((2, 2, 4), np.uint8)),
    "average": lambda e: e.average(0, 0, 2, 2),
    "edge_points": lambda e: e.edge_points(1),
    "quads": lambda e: e.quads(0, 4),
    "with": lambda e: e.__enter__(),
    "_buffers": lambda e: e._buffers(),
    "wait_frame": lambda e: e.wait_frame(0),
    "snapshot": lambda e: e.snapshot(edge_step=1, quads=(0, 4), images=True),
}
for _name in ("camera", "retina", "difference", "mask", "boxes", "centers", "pixels", "width",
              "height", "version", "start_status", "adaptivity", "sensitivity", "find_globs",
              "min_density", "max_density", "frame_is_new", "frame_number", "frame_time",
              "source_ended", "source_duration", "source_frame_count"):
    CALLS["read " + _name] = lambda e, n=_name: getattr(e, n)
for _name, _value in (("adaptivity", 1.0), ("sensitivity", 1.0), ("find_globs", False),
                      ("min_density", 1), ("max_density", 1)):
    CALLS["set " + _name] = lambda e, n=_name, v=_value: setattr(e, n, v)


@pytest.mark.parametrize("call", CALLS.values(), ids=CALLS.keys())
def test_a_closed_engine_raises(call):
    e = vistel.Engine(8, 6)
    e.close()
    with pytest.raises(RuntimeError, match="closed"):
        call(e)
    e.close()  # a second close does nothing
    assert e.closed


@pytest.mark.parametrize("call", list(CALLS.values()) + [lambda e: e.closed, lambda e: e.close(),
                                                    lambda e: e.__exit__(None, None, None)],
                         ids=list(CALLS.keys()) + ["read closed", "close", "exit"])
def test_an_engine_never_initialised_raises_type_error(call):
    e = vistel.Engine.__new__(vistel.Engine)  # __init__ never ran: no engine behind it
    with pytest.raises(TypeError, match=r"vistel\.Engine\.__init__\(\) was not called"):
        call(e)
    assert repr(e) == "<vistel.Engine, not initialised>"
    del e
    gc.collect()


def test_with_block_closes_the_engine_even_on_an_error():
    with vistel.Engine(8, 6) as e:
        assert not e.closed
    assert e.closed
    with pytest.raises(KeyError):
        with vistel.Engine(8, 6) as e:
            raise KeyError("inside")
    assert e.closed


@pytest.mark.parametrize("size, error", [
    ((0, 10), ValueError), ((10, -1), ValueError), ((16385, 1), ValueError),
    ((8193, 8193), ValueError), ((2 ** 31, 1), TypeError), (("10", 10), TypeError)])
def test_sizes_the_engine_cannot_have(size, error):
    with pytest.raises(error):
        vistel.Engine(*size)


BAD_SOURCES = [
    ("inject", [[[0, 0, 0]]], TypeError, "got <class 'list'>"),
    ("inject", b"\0\0\0", TypeError, "got <class 'bytes'>"),
    ("inject", None, TypeError, "got <class 'NoneType'>"),
    ("inject", np.zeros((4, 5, 3), np.float64), TypeError, "got dtype float64"),
    ("inject", np.zeros((4, 5, 3), np.int8), TypeError, "got dtype int8"),
    ("inject", np.zeros((4, 5, 3), np.uint16), TypeError, "got dtype uint16"),
    ("inject", np.zeros((4, 5, 3), bool), TypeError, "got dtype bool"),
    ("inject", np.zeros((4, 5), [("r", "u1"), ("g", "u1"), ("b", "u1")]), TypeError, "got dtype"),
    ("inject", np.zeros((4, 15), np.uint8), ValueError, r"got shape \(4, 15\)"),
    ("inject", np.zeros((2, 4, 5, 3), np.uint8), ValueError, r"got shape \(2, 4, 5, 3\)"),
    ("inject", np.zeros((4, 5, 4), np.uint8), ValueError, r"got shape \(4, 5, 4\)"),
    ("inject_argb", np.zeros((4, 5, 3), np.uint8), ValueError, r"got shape \(4, 5, 3\)"),
    ("inject_bgra_bottom_up", np.zeros((4, 5), np.uint8), ValueError, r"got shape \(4, 5\)"),
    ("inject", np.zeros((4, 10, 3), np.uint8)[:, ::2], ValueError, "got a non-contiguous"),
    ("inject", np.asfortranarray(np.zeros((4, 5, 3), np.uint8)), ValueError, "non-contiguous"),
    ("inject_argb", np.zeros((5, 4, 4), np.uint8).transpose(1, 0, 2), ValueError, "non-contiguous"),
]


@pytest.mark.parametrize("method, source, error, message", BAD_SOURCES,
                         ids=["%s-%d" % (b[0], k) for k, b in enumerate(BAD_SOURCES)])
def test_bad_sources_are_refused_by_name(engines, method, source, error, message):
    e = engines(8, 6)
    with pytest.raises(error, match=message) as refused:
        getattr(e, method)(source)
    channels = 3 if method == "inject" else 4
    assert str(refused.value).startswith(
        "%s() expects a C-contiguous numpy.ndarray of dtype uint8 and shape (height, width, %d)"
        % (method, channels))
    # The engine goes on as before.
    picture = random_picture(6, 8)
    e.inject(picture)
    e.update()
    assert np.array_equal(e.camera, picture)


def test_any_c_contiguous_uint8_source_is_taken(engines):
    e = engines(8, 6)
    picture = random_picture(6, 8)
    readonly = picture.copy()
    readonly.flags.writeable = False
    wide = random_picture(10, 20, seed=2)
    for source, camera in [
            (readonly, picture),
            (wide[2:8], wide[2:8, :8]),  # whole rows: still contiguous
            (np.zeros((0, 0, 3), np.uint8), np.zeros((6, 8, 3), np.uint8)),
            (wide, wide[:6, :8])]:
        e.inject(source)
        e.update()
        assert np.array_equal(e.camera, camera)
    e.inject(e.camera)  # the engine's own view
    e.update()
    assert np.array_equal(e.camera, wide[:6, :8])


def test_average_clips_and_truncates(engines):
    e = engines(8, 6)
    picture = np.zeros((6, 8, 3), np.uint8)
    picture[0, 0] = (1, 10, 255)
    picture[0, 1] = (2, 11, 254)
    e.inject(picture)
    e.update()  # retina black: difference = picture
    assert e.average(0, 0, 2, 1) == (1, 10, 254)
    assert e.average(-5, -5, 2, 1) == (1, 10, 254)
    assert e.average(3, 3, 3, 5) == (0, 0, 0)
    assert e.average(0, 0, 8, 6) == e.average(-2 ** 31, -2 ** 31, 2 ** 31 - 1, 2 ** 31 - 1)


def test_several_engines_keep_their_own_pictures(engines):
    sizes = [(32, 24), (48, 20), (20, 40)]
    made = [engines(w, h) for w, h in sizes]
    failures = []

    def work(engine, k):
        for step in range(100):
            picture = random_picture(engine.height, engine.width, seed=1000 * k + step)
            engine.inject(picture)
            engine.update()
            if not np.array_equal(engine.camera, picture):
                failures.append("engine %d, step %d" % (k, step))

    threads = [threading.Thread(target=work, args=(e, k)) for k, e in enumerate(made)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []
    made[1].close()
    for e in (made[0], made[2]):
        e.update()
        assert e.camera.shape == (e.height, e.width, 3)


def test_one_engine_shared_by_threads(engines):
    e = engines(64, 48)
    e.min_density = 1
    e.track_not_color(0, 0, 0, 200)
    errors = []

    def work(k):
        try:
            for step in range(60):
                e.inject(random_picture(48, 64, seed=k * 100 + step))
                e.update()
                e.boxes, e.centers, e.pixels
                e.edge_points(2)
                e.quads(0, 3)
                e.camera.sum()
        except Exception as failure:  # noqa: BLE001 - reported below
            errors.append(repr(failure))

    threads = [threading.Thread(target=work, args=(k,)) for k in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []


def test_close_waits_for_an_update_on_another_thread(engines, monkeypatch):
    monkeypatch.setenv("VISTEL_SOURCE", "pattern:still")  # a picture on every frame
    e = engines(320, 240)
    updates, errors = [0], []

    def run():
        try:
            while True:
                e.update()
                updates[0] += 1
        except RuntimeError as failure:
            errors.append(str(failure))

    t = threading.Thread(target=run)
    t.start()
    # Three updates, a frame among them (on a busy machine the first frame can come after
    # the start's wait for it).
    wait_for(lambda: updates[0] >= 3 and e.frame_number >= 1,
             "three updates on the other thread, one with a frame",
             lambda: "%d updates, %d frames" % (updates[0], e.frame_number))
    camera = e.camera
    e.close()
    t.join(60)
    assert not t.is_alive() and errors == ["the vistel.Engine is closed"]
    assert camera.shape == (240, 320, 3) and camera.any()


def test_update_lets_other_threads_run(engines):
    """With a switch interval far longer than the test, this thread gives up the GIL only
    where it releases it: the counting thread then gets to run only inside update()."""
    e = engines(640, 480)
    count, stop, started = [0], threading.Event(), threading.Event()

    def counter():
        started.set()
        while not stop.is_set():
            count[0] += 1
            time.sleep(0.0005)  # waits without the GIL

    t = threading.Thread(target=counter)
    t.start()
    started.wait()
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    try:
        before = count[0]
        end = time.monotonic() + 60
        while count[0] == before and time.monotonic() < end:
            e.update()
        counted = count[0] - before
    finally:
        sys.setswitchinterval(interval)
        stop.set()
        t.join()
    assert counted > 0, "the counting thread never ran during 60 s of update() calls"


def test_frames_of_the_pattern_are_new_and_timed(engines):
    before = time.monotonic()
    e = engines(32, 24)
    assert (e.frame_is_new, e.frame_number, e.frame_time) == (False, 0, 0.0)
    for n in range(1, 4):
        assert e.wait_frame(20.0)
        e.update()
        assert e.frame_is_new and e.frame_number == n
        assert before <= e.frame_time <= time.monotonic()  # the clock of time.monotonic()
    assert (e.source_ended, e.source_duration, e.source_frame_count) == (False, None, None)
    # An injected picture is a new frame at once, captured when it was injected.
    t0 = time.monotonic()
    e.inject(random_picture(24, 32))
    t1 = time.monotonic()
    assert e.wait_frame(0)
    e.update()
    assert e.frame_is_new and e.frame_number == 4 and t0 <= e.frame_time <= t1
    with pytest.raises(ValueError, match="seconds"):
        e.wait_frame(-1)


def test_every_frame_file_gives_each_frame_once_then_ends(tmp_path, monkeypatch):
    clip = str(tmp_path / "numbered.avi")
    subprocess.run([os.environ["VISTEL_MAKE_CLIP"], clip, "32", "24", "10", "12"], check=True)
    monkeypatch.setenv("VISTEL_SOURCE", "every-frame:" + clip)
    with vistel.Engine(32, 24) as e:
        assert e.source_frame_count == 12 and abs(e.source_duration - 1.2) < 0.01
        shown = []
        while e.wait_frame(20.0):
            e.update()
            assert e.frame_is_new
            shown.append(round((int(e.camera[0, 0, 0]) - 20) / 7) + 1)  # make-clip's levels
        assert shown == list(range(1, 13)) and e.source_ended
        e.update()
        assert not e.frame_is_new and e.frame_number == 12


def test_wait_frame_sleeps_and_lets_other_threads_run(monkeypatch):
    """A source that cannot start sends no frame: the wait lasts its whole timeout, asleep,
    and with the switch interval far longer than the test, the counting thread runs only
    because the wait gave up the GIL."""
    monkeypatch.setenv("VISTEL_SOURCE", "/dev/vistel-no-such-camera")
    with vistel.Engine(16, 12) as e:
        assert e.start_status != 0
        count, stop = [0], threading.Event()

        def counter():
            while not stop.is_set():
                count[0] += 1
                time.sleep(0.0005)

        t = threading.Thread(target=counter)
        t.start()
        interval = sys.getswitchinterval()
        sys.setswitchinterval(1000.0)
        try:
            before, wall, cpu = count[0], time.monotonic(), time.thread_time()
            ready = e.wait_frame(0.3)
            wall, cpu = time.monotonic() - wall, time.thread_time() - cpu
            counted = count[0] - before
        finally:
            sys.setswitchinterval(interval)
            stop.set()
            t.join()
        assert not ready and wall >= 0.3
        assert counted > 0, "the counting thread never ran during the wait"
        # Against the wait asked for (0.3 s), not the time it took on a busy machine: a
        # wait that spins takes about all of it.
        assert cpu < 0.15, "%.3f s of processor time in a 0.3 s wait (%.3f s in all)" % (cpu, wall)
