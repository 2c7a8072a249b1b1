// Glob detection. (being written)
#include "vistel.h"
void Vistel::ProcessGlobIDs() {}
