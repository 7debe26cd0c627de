// A counting allocator for the benchmark programs: defined in the program, these functions
// take the place of the C library's allocation functions for the whole process, the loaded
// module included, and count each allocation made while counting is on.
#pragma once

#include <atomic>

extern std::atomic<bool> g_counting;     // whether allocations are counted now
extern std::atomic<long> g_allocations;  // allocations counted so far
