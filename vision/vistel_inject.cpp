// Frame injection and region averaging. (being written)
#include "vistel.h"
