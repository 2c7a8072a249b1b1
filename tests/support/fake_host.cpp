/*
 * Each accessor returns the current value of a global that starts at zero.
 */
#include "fake_host.h"

#include "sketch.h"

int fakeWidth = 0, fakeHeight = 0, fakeMouseX = 0, fakeMouseY = 0;

int width() { return fakeWidth; }
int height() { return fakeHeight; }
int mouseX() { return fakeMouseX; }
int mouseY() { return fakeMouseY; }
