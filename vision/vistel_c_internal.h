// The plain C interface's one global engine, for the project's own tests. Not installed,
// and hidden in the shared library.
#pragma once

class Vistel;

namespace vistel_c {
extern Vistel* m; // null before the first vistel_start and after vistel_stop
}
