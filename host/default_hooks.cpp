// Empty hooks for the ones a sketch leaves out. They are weak: a sketch's own definition
// replaces each, so a sketch that defines all of them links exactly as before.
#include "sketch.h"

__attribute__((weak)) void setup() {}
__attribute__((weak)) void loop() {}
__attribute__((weak)) void _keyDown(int, int) {}
__attribute__((weak)) void _keyUp(int, int) {}
__attribute__((weak)) void _mouseDown() {}
__attribute__((weak)) void _mouseUp() {}
__attribute__((weak)) void stop() {}
__attribute__((weak)) void declareOptions() {}
