/* Vistel plain C interface: five functions over one global engine, for programs that call
 * plain functions (C, or any language with a C foreign-function interface).
 *
 * The engine is made and started at width x height by vistel_start and destroyed by
 * vistel_stop; vistel_start on a running engine stops and destroys it first, so at most one
 * engine exists. The engine keeps the settings that start gives it. Every function is safe
 * to call with no engine. Call them from one thread only; nothing here is locked.
 * The camera source follows VISTEL_SOURCE (a device path, a video file, or "pattern").
 */
#ifndef VISTEL_C_H
#define VISTEL_C_H

#ifdef __cplusplus
extern "C" {
#endif

/* Life cycle */
int vistel_start(int width, int height); /* replaces any engine; 0 when frames flow */
void vistel_stop(void);                  /* stops and destroys the engine, if any */

/* Per frame */
void vistel_update(void); /* runs the engine's update, if any */

/* Queries */
const char* vistel_version(void); /* "BETA 2.0", or "" with no engine; static, never null */
int vistel_globCount(void);       /* globs found by the last detection, 0 with no engine */

#ifdef __cplusplus
}
#endif

#endif /* VISTEL_C_H */
