// Keeps the GL driver modules that Mesa loaded for the current context in memory until the
// process ends. Mesa unloads its driver at exit before LeakSanitizer looks; the driver's
// one-time allocations then show up from "<unknown module>", which no suppression can name.
// Pinned, they are reported under the driver's own name and the suppressions file matches.
#pragma once

void keepGLDriverLoaded(); // call after a GL context has been created
