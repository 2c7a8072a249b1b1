// Stand-ins for the host accessors that DraggableCircle reads; tests set the values.
#pragma once

extern int fakeWidth, fakeHeight, fakeMouseX, fakeMouseY;
