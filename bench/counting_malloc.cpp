// The counting allocator of the benchmark programs; each call hands the work on to the C
// library's own version.
#include "bench/counting_malloc.h"

#include <cstddef>

extern "C" {
// glibc's own entry points; calling malloc by its plain name here would re-enter the replacement
// below and recurse without end.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

// Constant-initialized, so allocations made before any constructor has run already find counting
// off.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

namespace {
inline void Count() {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1);
}
}  // namespace

// Unmangled, exported names let the dynamic linker bind calls from shared libraries to these
// definitions too.
#define RDFTICKER_INTERPOSE extern "C" __attribute__((visibility("default")))

RDFTICKER_INTERPOSE void* malloc(size_t size) {
  Count();
  return __libc_malloc(size);
}
RDFTICKER_INTERPOSE void* calloc(size_t count, size_t size) {
  Count();
  return __libc_calloc(count, size);
}
// Counts one per call, even when the block is resized in place.
RDFTICKER_INTERPOSE void* realloc(void* block, size_t size) {
  Count();
  return __libc_realloc(block, size);
}
RDFTICKER_INTERPOSE void* memalign(size_t alignment, size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}
RDFTICKER_INTERPOSE void* aligned_alloc(size_t alignment, size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}
RDFTICKER_INTERPOSE int posix_memalign(void** block, size_t alignment, size_t size) {
  Count();
  *block = __libc_memalign(alignment, size);
  return *block ? 0 : 12;  // ENOMEM
}
// Not counted, so g_allocations is a running total and never falls as blocks are released.
RDFTICKER_INTERPOSE void free(void* block) { __libc_free(block); }
