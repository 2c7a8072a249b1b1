/* Vistel plain C interface: plain functions over one global engine, for programs that call
 * plain functions (C, or any language with a C foreign-function interface).
 *
 * The engine is made and started at width x height by vistel_start and destroyed by
 * vistel_stop; vistel_start on a running engine stops and destroys it first, so at most one
 * engine exists. The engine keeps the settings that start gives it. Every function is safe
 * to call with no engine.
 * Threads: the functions may be called from several threads. Each takes one lock, so they
 * run one at a time, and a start or stop on one thread never pulls the engine from under a
 * call on another. vistel_waitFrame lets the other calls in while it sleeps; a
 * vistel_stop or vistel_start meanwhile ends the wait with -1. vistel_version's text is
 * static: it stays valid whatever another thread does.
 * The camera source follows VISTEL_SOURCE (a device path, a video file, or "pattern").
 */
#ifndef VISTEL_C_H
#define VISTEL_C_H

#ifndef VISTEL_API
#define VISTEL_API __attribute__((visibility("default"))) /* what the shared library exports */
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Life cycle */
VISTEL_API int vistel_start(int width, int height); /* replaces any engine; 0 when frames flow */
VISTEL_API void vistel_stop(void);                  /* stops and destroys the engine, if any */

/* Per frame */
VISTEL_API void vistel_update(void); /* runs the engine's update, if any */

/* Frames: what the last vistel_update took (0 with no engine) */
/* 1 when it took a frame no update had taken (an injected one always), 0 when the same again */
VISTEL_API int vistel_frameIsNew(void);
VISTEL_API long long vistel_frameNumber(void); /* new frames taken since start */
/* capture time of the camera image, seconds on CLOCK_MONOTONIC (an "every-frame:" file: its
 * place in the file from the moment its first frame came); 0 before the first frame */
VISTEL_API double vistel_frameTime(void);
/* Sleeps until the next vistel_update takes a new frame: 1 ready, 0 none within timeoutMs,
 * -1 none can come (the end of an "every-frame:" video file, no engine, or the engine was
 * stopped or replaced by another thread during the wait) */
VISTEL_API int vistel_waitFrame(int timeoutMs);

/* Sources with an end: VISTEL_SOURCE=every-frame:clip.mp4 delivers each frame of the file
 * once, in order, as fast as vistel_update takes them, and ends at its last frame */
VISTEL_API int vistel_sourceEnded(void);       /* 1 once the last frame was taken */
VISTEL_API double vistel_sourceDuration(void); /* a file's seconds; -1 unknown, live or no engine */
VISTEL_API long long vistel_sourceFrameCount(void); /* an every-frame file's frames; -1 unknown */
/* (duration and frame count, once known, are kept after the file has ended) */

/* Queries */
/* "BETA 2.0", or "" with no engine; static text, never null */
VISTEL_API const char* vistel_version(void);
/* globs found by the last detection, 0 with no engine */
VISTEL_API int vistel_globCount(void);

#ifdef __cplusplus
}
#endif

#endif /* VISTEL_C_H */
