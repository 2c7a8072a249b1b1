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
