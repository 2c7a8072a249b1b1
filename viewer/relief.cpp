// Relief viewer. (being written)
#include "sketch.h"
void setup() {}
void loop() {}
void _keyDown(int, int) {}
void _keyUp(int, int) {}
void _mouseDown() {}
void _mouseUp() {}
void stop() {}
