/*
 * Backs a PointerInput with four plain ints that tests set, read afresh at each call.
 */
#include "fake_pointer.h"

int fakeWidth = 0, fakeHeight = 0, fakeMouseX = 0, fakeMouseY = 0;

const PointerInput fakePointer = {
    [] { return fakeWidth; },
    [] { return fakeHeight; },
    [] { return fakeMouseX; },
    [] { return fakeMouseY; },
};
