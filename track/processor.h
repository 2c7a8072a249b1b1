// What the processor the tracker runs on can do, for the parts that have a vectorised path
// beside their plain one.
#pragma once

// True where the processor runs AVX2 instructions (only ever on x86-64).
bool avx2Available();
