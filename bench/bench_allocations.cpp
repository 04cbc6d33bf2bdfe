// Counting allocator of the bench program: malloc, calloc and realloc count a call on the thread
// that is counting, then hand on to glibc's own entry points. free and the aligned allocators stay
// glibc's: every block still comes from and goes back to the one heap.
#include "bench_allocations.h"

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_MEMORY__)
#define QX_BENCH_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QX_BENCH_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef QX_BENCH_COUNT_ALLOCATIONS
#define QX_BENCH_COUNT_ALLOCATIONS 1
#endif

namespace {

// The executable's own thread-local block: reading it never allocates, so malloc may use it.
thread_local bool t_counting = false;
thread_local uint64_t t_allocations = 0;

inline void countAllocation() {
    if (t_counting) ++t_allocations;
}

}   // namespace

#if QX_BENCH_COUNT_ALLOCATIONS
extern "C" {
void* __libc_malloc(size_t bytes) noexcept;
void* __libc_calloc(size_t count, size_t bytes) noexcept;
void* __libc_realloc(void* block, size_t bytes) noexcept;

void* malloc(size_t bytes) noexcept {
    countAllocation();
    return __libc_malloc(bytes);
}

void* calloc(size_t count, size_t bytes) noexcept {
    countAllocation();
    return __libc_calloc(count, bytes);
}

void* realloc(void* block, size_t bytes) noexcept {
    countAllocation();
    return __libc_realloc(block, bytes);
}
}
#endif

bool benchAllocationsCounted() { return QX_BENCH_COUNT_ALLOCATIONS != 0; }

void benchAllocationsStart() {
    t_allocations = 0;
    t_counting = true;
}

uint64_t benchAllocationsStop() {
    t_counting = false;
    return t_allocations;
}
