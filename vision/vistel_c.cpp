// Plain C interface over one global engine. (being written)
#include "vistel.h"
