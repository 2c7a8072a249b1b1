/* The C interface driven from a C program: the header compiles as strict C99 and every
 * function behaves as documented with and without an engine, on the test pattern. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vistel_c.h"

static int failures = 0;

static void check(int ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

static void checkVersion(const char* expected, const char* when)
{
    const char* v = vistel_version();
    if (v == NULL || strcmp(v, expected) != 0) {
        fprintf(stderr, "FAILED: version %s: got %s%s%s, want \"%s\"\n", when, v ? "\"" : "",
            v ? v : "NULL", v ? "\"" : "", expected);
        ++failures;
    }
}

/* With no engine: no frame, nothing to wait for (the wait returns at once), no length. */
static void checkNoFrames(const char* when)
{
    if (vistel_frameIsNew() != 0 || vistel_frameNumber() != 0 || vistel_frameTime() != 0 ||
        vistel_waitFrame(60000) != -1 || vistel_sourceEnded() != 0 ||
        vistel_sourceDuration() != -1 || vistel_sourceFrameCount() != -1) {
        fprintf(stderr, "FAILED: the frame functions %s\n", when);
        ++failures;
    }
}

int main(void)
{
    int i, status;
    setenv("VISTEL_SOURCE", "pattern", 1);

    /* No engine yet: everything is harmless and reports nothing. */
    vistel_stop();
    vistel_update();
    vistel_stop();
    checkVersion("", "before start");
    check(vistel_globCount() == 0, "globCount is 0 before start");
    checkNoFrames("before start");

    status = vistel_start(160, 120);
    check(status == 0, "start(160, 120) on the test pattern returns 0");
    checkVersion("BETA 2.0", "while running");
    for (i = 0; i < 5; ++i) vistel_update();
    check(vistel_globCount() >= 0, "globCount is not negative while running");
    /* The pattern is live: every wait ends with a new frame, which has a capture time. */
    for (i = 0; i < 3; ++i) {
        long long before = vistel_frameNumber();
        check(vistel_waitFrame(20000) == 1, "waitFrame finds a new frame of the pattern");
        vistel_update();
        check(vistel_frameIsNew() == 1, "the update after the wait takes a new frame");
        check(vistel_frameNumber() == before + 1, "frameNumber counts the new frame");
        check(vistel_frameTime() > 0, "the frame has a capture time");
    }
    check(vistel_sourceEnded() == 0, "a live source does not end");
    check(vistel_sourceDuration() == -1 && vistel_sourceFrameCount() == -1,
        "a live source has no length");

    status = vistel_start(80, 60);
    check(status == 0, "restart at 80 x 60 returns 0");
    checkVersion("BETA 2.0", "after a restart");
    vistel_update();

    vistel_stop();
    checkVersion("", "after stop");
    check(vistel_globCount() == 0, "globCount is 0 after stop");
    checkNoFrames("after stop");
    vistel_update();
    vistel_stop();
    checkVersion("", "after a second stop");

    if (failures == 0) printf("c interface: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
