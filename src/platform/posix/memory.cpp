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

}  // namespace kestrin::platform
