/*
 * Asks the processor at run time on x86-64 and answers false on every other architecture.
 */
#include "processor.h"

bool avx2Available()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}
