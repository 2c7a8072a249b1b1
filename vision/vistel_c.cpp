// Plain C interface over one global engine.
#include "vistel_c.h"

#include "vistel.h"
#include "vistel_c_internal.h"

namespace vistel_c {
Vistel* m = nullptr;
}
using vistel_c::m;

int vistel_start(int width, int height)
{
    // The old engine closes its camera and frees its buffers before the new one opens any.
    vistel_stop();
    m = new Vistel;
    return m->start(width, height);
}

void vistel_stop(void)
{
    if (m == nullptr) return;
    m->stop();
    delete m;
    m = nullptr;
}

void vistel_update(void)
{
    if (m != nullptr) m->update();
}

const char* vistel_version(void) { return m != nullptr ? m->version() : ""; }

int vistel_globCount(void) { return m != nullptr ? m->globCount() : 0; }

int vistel_frameIsNew(void) { return m != nullptr ? m->frameIsNew() : 0; }

long long vistel_frameNumber(void) { return m != nullptr ? m->frameNumber() : 0; }

double vistel_frameTime(void) { return m != nullptr ? m->frameTime() : 0; }

int vistel_waitFrame(int timeoutMs) { return m != nullptr ? m->waitFrame(timeoutMs) : -1; }

int vistel_sourceEnded(void) { return m != nullptr ? m->sourceEnded() : 0; }

double vistel_sourceDuration(void) { return m != nullptr ? m->sourceDuration() : -1; }

long long vistel_sourceFrameCount(void) { return m != nullptr ? m->sourceFrameCount() : -1; }
