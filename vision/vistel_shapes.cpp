// Glob shape analysis. (being written)
#include "vistel.h"
