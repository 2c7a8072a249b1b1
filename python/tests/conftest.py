"""Shared pieces of the module's tests: engines that close themselves, pictures, polling.

The tests run on the built module (PYTHONPATH) with VISTEL_SOURCE=pattern, set by ctest.
"""
import os
import time

import numpy as np
import pytest

import vistel


@pytest.fixture
def engines():
    """make(width, height) starts an engine that is closed when the test ends."""
    made = []

    def make(width=16, height=12):
        engine = vistel.Engine(width, height)
        made.append(engine)
        return engine

    yield make
    for engine in made:
        engine.close()


def random_picture(height, width, channels=3, seed=0):
    """A uint8 picture of random bytes, the same for the same arguments."""
    return np.random.default_rng(seed).integers(0, 256, (height, width, channels), np.uint8)


def wait_for(condition, what, seen, seconds=60.0):
    """Polls condition() until it is true; fails naming what was awaited and seen()."""
    end = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > end:
            pytest.fail("waited %.0f s for %s; last seen: %r" % (seconds, what, seen()))
        time.sleep(0.01)


def outside_env():
    """The environment for a program that is not ours (xdotool, cmake): without the libraries
    preloaded into this interpreter (the sanitizer build's runtime)."""
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    return env
