// Internal view of the plain C interface, for the project's own tests. Not installed.
#pragma once

class Vistel;

Vistel* vistel_c_engine(); // the engine behind the C functions, or null when there is none
