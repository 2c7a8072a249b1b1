// Life cycle, per-frame pipeline, setters and accessors. (being written)
#include "vistel.h"
Vistel::Vistel() {}
Vistel::~Vistel() {}
int Vistel::start(int, int) { return -1; }
void Vistel::stop() {}
void Vistel::update() {}
void Vistel::adapt() {}
const char* Vistel::version() { return "BETA 2.0"; }
