// A window size and pointer that tests set, for the DraggableCircles they make.
#pragma once

#include "interaction.h"

extern int fakeWidth, fakeHeight, fakeMouseX, fakeMouseY;
extern const PointerInput fakePointer; // reads the four values above
