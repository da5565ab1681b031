#include "platform/memory.hpp"

// Any C library header defines __GLIBC__ on glibc; without one the test
// below would never see it.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kestrin::platform {

void return_free_memory() noexcept {
#if defined(__GLIBC__)
  // glibc keeps freed memory in its arenas until asked.
  malloc_trim(0);
#endif
}

void bound_allocator_heaps() noexcept {
#if defined(__GLIBC__)
  // glibc's default is eight arenas per core. With eight, a page's peak of
  // threads neither waits on the allocator nor keeps its memory afterwards.
  constexpr int ARENAS = 8;
  mallopt(M_ARENA_MAX, ARENAS);
#endif
}

}  // namespace kestrin::platform
