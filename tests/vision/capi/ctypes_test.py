#!/usr/bin/env python3
"""Loads the engine library with ctypes and drives the C interface on the test pattern.

usage: ctypes_test.py <path of libvistel.so.2>
"""
import ctypes
import os
import sys


def main():
    os.environ["VISTEL_SOURCE"] = "pattern"
    lib = ctypes.CDLL(sys.argv[1])
    lib.vistel_start.argtypes = [ctypes.c_int, ctypes.c_int]
    lib.vistel_start.restype = ctypes.c_int
    lib.vistel_stop.argtypes = []
    lib.vistel_stop.restype = None
    lib.vistel_update.argtypes = []
    lib.vistel_update.restype = None
    lib.vistel_version.argtypes = []
    lib.vistel_version.restype = ctypes.c_char_p
    lib.vistel_globCount.argtypes = []
    lib.vistel_globCount.restype = ctypes.c_int

    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)
            print("FAILED:", what, file=sys.stderr)

    check(lib.vistel_version() == b"", "version is empty before start")
    check(lib.vistel_globCount() == 0, "globCount is 0 before start")
    lib.vistel_update()
    lib.vistel_stop()

    status = lib.vistel_start(160, 120)
    check(status == 0, "start(160, 120) returns 0, got %d" % status)
    check(lib.vistel_version() == b"BETA 2.0",
          "version while running is BETA 2.0, got %r" % lib.vistel_version())
    for _ in range(5):
        lib.vistel_update()
    count = lib.vistel_globCount()
    check(count >= 0, "globCount is not negative, got %d" % count)
    print("start %d, version %s, globCount %d" % (status, lib.vistel_version().decode(), count))

    lib.vistel_stop()
    check(lib.vistel_version() == b"", "version is empty after stop")
    check(lib.vistel_globCount() == 0, "globCount is 0 after stop")
    lib.vistel_stop()

    if failures:
        return 1
    print("ctypes: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
