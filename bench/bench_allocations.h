// Allocation counter for the benchmarks: how many times the calling thread asked the C heap for
// memory (malloc, calloc, realloc — operator new goes through malloc) between a start and a stop.
// The bench program replaces those three with counting versions that hand on to glibc's own;
// other threads (the GL driver's workers) are never counted. Under a sanitizer, which has its own
// allocator, nothing is replaced and benchAllocationsCounted() is false.
//
//   benchAllocationsStart();
//   drawScene(...);
//   uint64_t allocations = benchAllocationsStop();
#pragma once
#include <cstdint>

// True when this build counts allocations (no sanitizer replaced the allocator).
bool benchAllocationsCounted();
// Starts counting on the calling thread from 0.
void benchAllocationsStart();
// Stops counting; the allocations the calling thread made since the start.
uint64_t benchAllocationsStop();
