// Sketch host. (being written)
#include "sketch.h"
int main() { setup(); return 0; }
