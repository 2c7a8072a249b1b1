"""Loaded by every python3 of the sanitizer build's tests (on PYTHONPATH there only).

Importing NumPy leaves allocations that LeakSanitizer finds referenced from nowhere, in the
interpreter and in NumPy's own modules. They are made here once, with leak checking
paused, so that the leak check at exit judges only what happens after: the module's and
the engine's own memory get no exemption.
"""
import ctypes

_process = ctypes.CDLL(None)
if hasattr(_process, "__lsan_disable"):
    _process.__lsan_disable()
    try:
        import numpy  # noqa: F401
    finally:
        _process.__lsan_enable()
