// Counts every operator new of the process (counting_new.cpp replaces them all).
#pragma once
long countedAllocations();
