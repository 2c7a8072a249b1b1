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

    status = vistel_start(160, 120);
    check(status == 0, "start(160, 120) on the test pattern returns 0");
    checkVersion("BETA 2.0", "while running");
    for (i = 0; i < 5; ++i) vistel_update();
    check(vistel_globCount() >= 0, "globCount is not negative while running");

    status = vistel_start(80, 60);
    check(status == 0, "restart at 80 x 60 returns 0");
    checkVersion("BETA 2.0", "after a restart");
    vistel_update();

    vistel_stop();
    checkVersion("", "after stop");
    check(vistel_globCount() == 0, "globCount is 0 after stop");
    vistel_update();
    vistel_stop();
    checkVersion("", "after a second stop");

    if (failures == 0) printf("c interface: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
