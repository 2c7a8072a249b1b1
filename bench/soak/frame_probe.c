/* Frame counter for the soak benchmark, preloaded into the program it watches: counts the
 * program's buffer swaps (one per drawn frame) and every 10 frames writes the count and the
 * bytes of heap in use (malloc's own count, mapped blocks included, which fragmentation does
 * not inflate) to the file named by VISTEL_SOAK_FRAMES, replacing the file so that a reader
 * never sees half a line. Nothing else of the program changes. */
#define _GNU_SOURCE
#include <GL/glx.h>
#include <dlfcn.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>

static unsigned long frames;

static void report(void)
{
    const char* path = getenv("VISTEL_SOAK_FRAMES");
    if (!path) return;
    char tmp[4096];
    if (snprintf(tmp, sizeof tmp, "%s.tmp", path) >= (int)sizeof tmp) return;
    FILE* f = fopen(tmp, "w");
    if (!f) return;
    struct mallinfo2 m = mallinfo2();
    fprintf(f, "%lu %zu\n", frames, m.uordblks + m.hblkhd);
    fclose(f);
    rename(tmp, path);
}

void glXSwapBuffers(Display* display, GLXDrawable drawable)
{
    static void (*real)(Display*, GLXDrawable);
    if (!real) real = (void (*)(Display*, GLXDrawable))dlsym(RTLD_NEXT, "glXSwapBuffers");
    real(display, drawable);
    if (++frames % 10 == 0) report();
}
