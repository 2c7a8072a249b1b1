"""settings() from Python: the real dialog in the test command's X server, closed with a
real key press while other Python threads keep running; without a display it does nothing.
These run in file order: the first test needs GTK not yet opened."""
import os
import subprocess
import threading
import time

import pytest

from conftest import outside_env

DIALOG = "^Camera settings$"


def stored_files():
    config = os.environ["XDG_CONFIG_HOME"]
    return [os.path.join(d, f) for d, _, files in os.walk(config) for f in files]


def test_without_a_display_nothing_is_shown_or_stored(engines, monkeypatch):
    monkeypatch.delenv("DISPLAY", raising=False)
    monkeypatch.delenv("WAYLAND_DISPLAY", raising=False)
    engines().settings()
    assert stored_files() == []


def test_the_dialog_shows_and_stores_while_python_threads_run(engines, tmp_path):
    assert os.environ.get("DISPLAY"), "the test command provides an X server"
    e = engines(64, 48)
    # Escape from outside the process once a Python thread has seen the dialog (the file
    # `seen` appears), or after 30 s, so that settings() returns either way.
    flag = tmp_path / "seen"
    closer = subprocess.Popen(
        ["timeout", "90", "sh", "-c",
         "w=$(xdotool search --sync --onlyvisible --name '%s' | head -n1) || exit 1; "
         "i=0; while [ ! -e '%s' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done; "
         "xdotool windowfocus --sync $w && xdotool key Escape" % (DIALOG, flag)],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=outside_env())
    seen, last, done = [], ["no search yet"], threading.Event()

    def watch():  # Python code that can run only while settings() lets go of the GIL
        while not done.is_set() and not seen:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", DIALOG],
                                   capture_output=True, text=True, env=outside_env())
            last[0] = "xdotool search found %r" % found.stdout.strip()
            if found.stdout.strip():
                seen.append(time.monotonic())
                flag.touch()
            time.sleep(0.05)

    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        e.settings()
    finally:
        done.set()
        watcher.join()
        closer.wait(120)
    assert seen, "no Python thread saw the dialog while it was open; last: " + last[0]
    assert closer.returncode == 0, "the dialog did not show, or took no key"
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
