"""settings() from Python: the real dialog in the test command's X server, closed with a
real key press while other Python threads keep running; without a display it does nothing.
These run in file order: the first test needs GTK not yet opened."""
import os
import subprocess
import threading
import time

import pytest

DIALOG = "^Camera settings$"


def stored_files():
    config = os.environ["XDG_CONFIG_HOME"]
    return [os.path.join(d, f) for d, _, files in os.walk(config) for f in files]


def test_without_a_display_nothing_is_shown_or_stored(engines, monkeypatch):
    monkeypatch.delenv("DISPLAY", raising=False)
    monkeypatch.delenv("WAYLAND_DISPLAY", raising=False)
    engines().settings()
    assert stored_files() == []


def test_the_dialog_shows_and_stores_while_python_threads_run(engines):
    assert os.environ.get("DISPLAY"), "the test command provides an X server"
    e = engines(64, 48)
    # Escape once the dialog is on screen and has the focus, from outside the process.
    closer = subprocess.Popen(
        ["timeout", "60", "sh", "-c", "w=$(xdotool search --sync --onlyvisible --name '%s' | "
         "head -n1) && xdotool windowfocus --sync $w && sleep 0.5 && xdotool key Escape"
         % DIALOG], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seen, done = [], threading.Event()

    def watch():  # Python code that can run only while settings() lets go of the GIL
        while not done.is_set() and not seen:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", DIALOG],
                                   capture_output=True, text=True)
            if found.stdout.strip():
                seen.append(time.monotonic())
            time.sleep(0.05)

    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        e.settings()
    finally:
        done.set()
        watcher.join()
        closer.wait(90)
    assert closer.returncode == 0, "the dialog did not show, or took the key"
    assert seen, "no Python thread ran while the dialog was open"
    stored = [f for f in stored_files() if "sgVideoSettings" in open(f).read()]
    assert len(stored) == 1, stored_files()
    e.update()  # the engine goes on after the dialog


def test_the_dialog_keeps_to_the_thread_that_opened_it(engines):
    e = engines()
    errors = []

    def other():
        try:
            e.settings()
        except RuntimeError as failure:
            errors.append(str(failure))

    t = threading.Thread(target=other)
    t.start()
    t.join(60)
    assert len(errors) == 1 and "one thread" in errors[0]
